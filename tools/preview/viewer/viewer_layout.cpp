// The window's layout and paint: the controls measured by their font and
// placed below the picture, and the picture painted from the frame shown,
// averaged down where the renderer made it so, with the split view's divider
// and labels over it.
#include "viewer_layout.h"

#include <commctrl.h>

#include <string.h>

#include <algorithm>

#include "text.h"
#include "viewer_parts.h"

namespace {

// The split view's labels: inset from the picture's corner, text inset in its box.
constexpr int kLabelInset = 6, kLabelPadX = 5, kLabelPadY = 2;
const wchar_t kUnfilteredLabel[] = L"unfiltered", kFilteredLabel[] = L"filtered";
// The divider: a dark column left of a light one, so that one of them shows on any picture.
constexpr uint32_t kDividerDark = 0x00000000u, kDividerLight = 0x00FFFFFFu;

// Every label a button may show, for its width.
std::vector<std::string> LabelsOf(int id)
{
    if (id == kViewerPlay)
        return {ButtonLabel("Play", "Space"), ButtonLabel("Pause", "Space")};
    if (id == kViewerZoom)
        return {kZoomLabels[0], kZoomLabels[1], kZoomLabels[2]};
    const ViewerKey* key = KeyOfButton(id);
    return {ButtonLabel(key->label, key->keys)};
}

SIZE TextSize(HDC dc, const std::wstring& text)
{
    SIZE size = {0, 0};
    GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &size);
    return size;
}

}  // namespace

void MeasureControls(ViewerMetrics* metrics)
{
    HDC dc = GetDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, GuiFont());
    TEXTMETRICW text;
    GetTextMetricsW(dc, &text);
    metrics->lineHeight = text.tmHeight + 2;
    metrics->buttonHeight = std::max<int>(26, text.tmHeight + 12);
    metrics->buttonWidths.clear();
    metrics->rowWidth = kMargin;
    for (int id : kButtonRow) {
        int width = 0;
        for (const std::string& label : LabelsOf(id))
            width = std::max<int>(width, TextSize(dc, Widen(label)).cx + kButtonPadding);
        metrics->buttonWidths.push_back(width);
        metrics->rowWidth += width + kMargin;
    }
    SelectObject(dc, previous);
    ReleaseDC(nullptr, dc);
    metrics->controlsHeight = kMargin + kTrackHeight + kMargin + metrics->buttonHeight + kMargin +
                              kViewerStatusLines * metrics->lineHeight + kMargin;
}

RECT ViewerLayout::Area(const RECT& client) const
{
    RECT area = client;
    area.bottom = std::max(client.top, client.bottom - metrics.controlsHeight);
    return area;
}

RECT ViewerLayout::Picture(const RECT& client) const
{
    return PlacePicture(Area(client), view);
}

bool ViewerLayout::Pannable(const RECT& client) const
{
    RECT area = Area(client), picture = Picture(client);
    return picture.right - picture.left > area.right - area.left ||
           picture.bottom - picture.top > area.bottom - area.top;
}

ViewerLayout::ControlPlaces ViewerLayout::Controls(const RECT& client) const
{
    ControlPlaces places;
    int y = Area(client).bottom + kMargin;
    int width = std::max<int>(0, client.right - 2 * kMargin);
    places.trackbar = RECT{kMargin, y, kMargin + width, y + kTrackHeight};
    y += kTrackHeight + kMargin;
    int x = kMargin;
    for (int buttonWidth : metrics.buttonWidths) {
        places.buttons.push_back(RECT{x, y, x + buttonWidth, y + metrics.buttonHeight});
        x += buttonWidth + kMargin;
    }
    y += metrics.buttonHeight + kMargin;
    for (RECT& line : places.lines) {
        line = RECT{kMargin, y, kMargin + width, y + metrics.lineHeight};
        y += metrics.lineHeight;
    }
    return places;
}

void ViewerLayout::SetZoom(const RECT& client, int zoom)
{
    ZoomAroundCentre(Area(client), zoom, &view);
}

void ViewerLayout::ToggleUnfiltered()
{
    unfiltered = !unfiltered;
    split = false;
}

void ViewerLayout::ToggleSplit()
{
    split = !split;
    unfiltered = false;
}

// The part of the picture in view, each window pixel the clip pixel it falls
// in; in split view the divider and a label on each side over it.
static void PaintPicture(HDC dc, const ViewerLayout& layout, const RenderedFrame& shown, const RECT& picture,
                         const RECT& visible, int dividerX)
{
    int width = visible.right - visible.left, height = visible.bottom - visible.top;
    int pictureWidth = picture.right - picture.left, pictureHeight = picture.bottom - picture.top;
    std::vector<int32_t> column(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x)
        column[size_t(x)] = ClipCoordinate(visible.left + x, picture.left, pictureWidth, layout.view.clipWidth);
    // Averaged down when the renderer made it at this size, else each window
    // pixel the clip pixel it falls in.
    bool fitted = layout.view.zoom == 0 && layout.HasFit(shown, pictureWidth, pictureHeight);
    const Image* filteredImage = &shown.filtered;
    const Image* originalImage = &shown.original;
    if (fitted) {
        // Only what the view shows was averaged down; the other is never read.
        filteredImage = layout.unfiltered ? &shown.originalFit : &shown.filteredFit;
        originalImage = layout.unfiltered || layout.split ? &shown.originalFit : &shown.filteredFit;
    }
    int divider = layout.split ? dividerX - visible.left : -2;

    // The labels, each on its own side of the divider and only where that side has room for it.
    HGDIOBJ previousFont = SelectObject(dc, GuiFont());
    struct Label {
        const wchar_t* text;
        RECT box;
        bool shown;
    } labels[2] = {{kUnfilteredLabel, {}, false}, {kFilteredLabel, {}, false}};
    if (layout.split) {
        for (int side = 0; side < 2; ++side) {
            SIZE text = TextSize(dc, labels[side].text);
            int boxWidth = text.cx + 2 * kLabelPadX, boxHeight = text.cy + 2 * kLabelPadY;
            int left = side == 0 ? kLabelInset : width - kLabelInset - boxWidth;
            labels[side].box = RECT{left, kLabelInset, left + boxWidth, kLabelInset + boxHeight};
            labels[side].shown = left >= 0 && left + boxWidth <= width && boxHeight + kLabelInset <= height &&
                                 (side == 0 ? labels[side].box.right + kLabelInset <= divider - 1
                                            : labels[side].box.left - kLabelInset >= divider + 1);
        }
    }

    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        int32_t row = fitted ? visible.top + y - picture.top
                             : ClipCoordinate(visible.top + y, picture.top, pictureHeight, layout.view.clipHeight);
        const uint32_t* filtered = filteredImage->Row(row);
        const uint32_t* original = originalImage->width == filteredImage->width ? originalImage->Row(row) : filtered;
        const uint32_t* whole = layout.unfiltered ? original : filtered;
        uint32_t* out = &pixels[size_t(y) * size_t(width)];
        for (int x = 0; x < width; ++x) {
            int32_t clipX = column[size_t(x)];
            int32_t at = fitted ? visible.left + x - picture.left : clipX;
            uint32_t p = layout.split ? (clipX < layout.splitColumn ? original[at] : filtered[at]) : whole[at];
            out[x] = (p & 0x0000FF00u) | (p >> 16 & 0xFF) | (p & 0xFF) << 16;
        }
        if (divider - 1 >= 0 && divider - 1 < width)
            out[divider - 1] = kDividerDark;
        if (divider >= 0 && divider < width)
            out[divider] = kDividerLight;
        // A label's box darkens the picture under it to a quarter, for white text on any picture.
        for (const Label& label : labels)
            if (label.shown && y >= label.box.top && y < label.box.bottom)
                for (int x = label.box.left; x < label.box.right; ++x)
                    out[x] = out[x] >> 2 & 0x003F3F3Fu;
    }
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, visible.left, visible.top, DWORD(width), DWORD(height), 0, 0, 0, UINT(height),
                      pixels.data(), &info, DIB_RGB_COLORS);

    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    for (const Label& label : labels)
        if (label.shown)
            TextOutW(dc, visible.left + label.box.left + kLabelPadX, visible.top + label.box.top + kLabelPadY,
                     label.text, int(wcslen(label.text)));
    SelectObject(dc, previousFont);
}

// Over a placeholder, why there is no picture: wrapped to the part in view,
// white on a dark box in its middle.
static void PaintCause(HDC dc, const RECT& visible, const std::string& cause)
{
    std::wstring text = L"This frame could not be rendered:\n" + Widen(cause);
    HGDIOBJ previousFont = SelectObject(dc, GuiFont());
    RECT box = {0, 0, std::max<LONG>(1, visible.right - visible.left - 4 * kLabelInset), 0};
    DrawTextW(dc, text.c_str(), int(text.size()), &box, DT_CALCRECT | DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
    int width = box.right - box.left, height = box.bottom - box.top;
    int left = (visible.left + visible.right - width) / 2, top = (visible.top + visible.bottom - height) / 2;
    RECT textBox = {left, top, left + width, top + height};
    RECT backing = {left - kLabelPadX, top - kLabelPadY, left + width + kLabelPadX, top + height + kLabelPadY};
    IntersectRect(&backing, &backing, &visible);
    FillRect(dc, &backing, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    HRGN clip = CreateRectRgnIndirect(&visible);
    SelectClipRgn(dc, clip);
    DrawTextW(dc, text.c_str(), int(text.size()), &textBox, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
    SelectClipRgn(dc, nullptr);
    DeleteObject(clip);
    SelectObject(dc, previousFont);
}

void PaintPictureArea(HDC dc, const RECT& client, const ViewerLayout& layout, const RenderedFrame& shown)
{
    RECT area = layout.Area(client), picture = layout.Picture(client), visible;
    bool havePicture = shown.n >= 0 && shown.filtered.width == layout.view.clipWidth &&
                       shown.filtered.height == layout.view.clipHeight && IntersectRect(&visible, &area, &picture);
    // The backdrop around the picture, and all of it until the first frame is in.
    HBRUSH backdrop = static_cast<HBRUSH>(GetStockObject(DKGRAY_BRUSH));
    if (!havePicture) {
        FillRect(dc, &area, backdrop);
        return;
    }
    RECT bands[4] = {{area.left, area.top, area.right, visible.top},
                     {area.left, visible.bottom, area.right, area.bottom},
                     {area.left, visible.top, visible.left, visible.bottom},
                     {visible.right, visible.top, area.right, visible.bottom}};
    for (const RECT& band : bands)
        FillRect(dc, &band, backdrop);
    PaintPicture(dc, layout, shown, picture, visible, layout.DividerX(client));
    if (layout.ShowsLost(shown))
        PaintCause(dc, visible, shown.error);
}

SIZE ViewerLayout::FitSize(const RECT& client) const
{
    RECT picture = Picture(client);
    int32_t width = picture.right - picture.left, height = picture.bottom - picture.top;
    bool smaller = view.zoom == 0 && width > 0 && height > 0 && width <= view.clipWidth &&
                   height <= view.clipHeight && (width < view.clipWidth || height < view.clipHeight);
    return smaller ? SIZE{width, height} : SIZE{0, 0};
}

bool ViewerLayout::HasFit(const RenderedFrame& frame, int32_t width, int32_t height) const
{
    auto sized = [&](const Image& image) { return image.width == width && image.height == height; };
    return (unfiltered || sized(frame.filteredFit)) && (!(unfiltered || split) || sized(frame.originalFit));
}

int ViewerLayout::DividerX(const RECT& client) const
{
    RECT picture = Picture(client);
    int width = picture.right - picture.left;
    return picture.left + int((int64_t(splitColumn) * width + view.clipWidth - 1) / view.clipWidth);
}

bool ViewerLayout::MoveDivider(const RECT& client, int x)
{
    RECT picture = Picture(client);
    int width = picture.right - picture.left;
    if (width <= 0)
        return false;
    int64_t column = (int64_t(x - picture.left) * view.clipWidth + width / 2) / width;
    splitColumn = int32_t(std::min<int64_t>(std::max<int64_t>(column, 0), view.clipWidth));
    return true;
}

void ViewerLayout::Compose(const RenderedFrame& frame, Image* out) const
{
    *out = unfiltered ? frame.original : frame.filtered;
    if (!split || frame.original.width != view.clipWidth)
        return;
    for (int32_t y = 0; y < view.clipHeight; ++y)
        std::copy(frame.original.Row(y), frame.original.Row(y) + splitColumn, out->Row(y));
}

// A picture fitted smaller than the clip is averaged down by the renderer, at
// the size it is shown at; the frame shown is made again at a new size.
ViewerLayout::FitRequest ViewerLayout::Fit(const RECT& client, const RenderedFrame& shown) const
{
    SIZE size = FitSize(client);
    FitRequest fit;
    bool smaller = size.cx > 0;
    fit.width = size.cx;
    fit.height = size.cy;
    fit.filtered = smaller && !unfiltered;
    fit.original = smaller && (unfiltered || split);
    fit.stale = shown.n >= 0 && smaller != HasFit(shown, size.cx, size.cy);
    return fit;
}
