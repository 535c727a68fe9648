/*
 * Turns a zoom and a pan into the rectangle a clip's picture takes in window pixels, and finds the
 * pan that suits a new zoom. PlacePicture only reads the view, while ClampPan and ZoomAroundCentre
 * write to it. Integer products of clip sizes are taken in 64 bits before they are narrowed to
 * int.
 */
#include "picture_view.h"

namespace {

// One direction of the rectangle: its start and size over an area of that size.
void Place(int areaStart, int areaSize, int32_t clipSize, int zoom, int pan, int* start, int* size)
{
    *size = int(int64_t(clipSize) * zoom);
    *start = *size <= areaSize ? areaStart + (areaSize - *size) / 2 : areaStart - pan;
}

int Clamped(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

}  // namespace

RECT PlacePicture(const RECT& area, const PictureView& view)
{
    int areaWidth = area.right - area.left, areaHeight = area.bottom - area.top;
    if (view.clipWidth <= 0 || view.clipHeight <= 0 || areaWidth <= 0 || areaHeight <= 0)
        return RECT{area.left, area.top, area.left, area.top};
    int left, top, width, height;
    if (view.zoom <= 0) {
        // Compares the two shapes by cross-multiplying, with no division to round: a 1920 by 1080
        // clip in a 1000 by 800 area gives 1080000 against 1536000, so the width limits it and the
        // picture is 1000 by 562.
        if (int64_t(areaWidth) * view.clipHeight <= int64_t(areaHeight) * view.clipWidth) {
            width = areaWidth;
            height = int(int64_t(areaWidth) * view.clipHeight / view.clipWidth);
        } else {
            height = areaHeight;
            width = int(int64_t(areaHeight) * view.clipWidth / view.clipHeight);
        }
        left = area.left + (areaWidth - width) / 2;
        top = area.top + (areaHeight - height) / 2;
    } else {
        Place(area.left, areaWidth, view.clipWidth, view.zoom, view.panX, &left, &width);
        Place(area.top, areaHeight, view.clipHeight, view.zoom, view.panY, &top, &height);
    }
    return RECT{left, top, left + width, top + height};
}

void ClampPan(const RECT& area, PictureView* view)
{
    // A fitted picture counts as size 0 here, which leaves nothing to spare and resets both pans
    // to 0.
    int zoom = view->zoom > 0 ? view->zoom : 0;
    int spareX = int(int64_t(view->clipWidth) * zoom) - (area.right - area.left);
    int spareY = int(int64_t(view->clipHeight) * zoom) - (area.bottom - area.top);
    view->panX = spareX > 0 ? Clamped(view->panX, 0, spareX) : 0;
    view->panY = spareY > 0 ? Clamped(view->panY, 0, spareY) : 0;
}

void ZoomAroundCentre(const RECT& area, int zoom, PictureView* view)
{
    RECT before = PlacePicture(area, *view);
    int centreX = (area.left + area.right) / 2, centreY = (area.top + area.bottom) / 2;
    int width = before.right - before.left, height = before.bottom - before.top;
    // The clip's point under the centre, in clip pixels.
    double clipX = width > 0 ? double(centreX - before.left) * view->clipWidth / width : view->clipWidth / 2.0;
    double clipY = height > 0 ? double(centreY - before.top) * view->clipHeight / height : view->clipHeight / 2.0;
    view->zoom = zoom;
    // Solves PlacePicture's "area start less pan" for the pan. With a 1920 wide clip fitted to a
    // 1000 wide area, clip column 960 is at the centre, so at zoom 1 the pan is 960 - 500 = 460.
    view->panX = int(clipX * zoom + 0.5) - (centreX - area.left);
    view->panY = int(clipY * zoom + 0.5) - (centreY - area.top);
    ClampPan(area, view);
}
