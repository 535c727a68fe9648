// Where the viewer's picture stands in its area: fitted to it, or at 100% or
// 200% and then panned when larger than the area. Plain arithmetic over
// window pixels, apart from any window.
#pragma once

#include <windows.h>

#include <stdint.h>

struct PictureView {
    int32_t clipWidth = 0, clipHeight = 0;
    int zoom = 0;          // 0: fitted to the area; 1, 2: window pixels per clip pixel each way
    int panX = 0, panY = 0;  // window pixels scrolled past the picture's left and top edge
};

// The picture's rectangle in window pixels; larger than the area when zoomed
// past it, centred where it is smaller.
RECT PlacePicture(const RECT& area, const PictureView& view);
// Keeps the pan within what the picture leaves beyond the area: no backdrop
// shows on a side where the picture is larger.
void ClampPan(const RECT& area, PictureView* view);
// Changes the zoom, keeping the clip's point at the area's centre where it was.
void ZoomAroundCentre(const RECT& area, int zoom, PictureView* view);
// The clip column or row a window pixel of the picture shows.
inline int32_t ClipCoordinate(int window, int pictureStart, int pictureSize, int32_t clipSize)
{
    return int32_t(int64_t(window - pictureStart) * clipSize / pictureSize);
}
