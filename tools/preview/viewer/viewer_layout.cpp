// The window's layout and paint: the controls measured by their font and
// placed below the picture, and the picture painted from the frame shown,
// averaged down where the renderer made it so, with the split view's divider
// and labels over it.
#include "viewer_window.h"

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

// Buttons that stay pressed while their view or mode is on.
bool IsToggle(int id) { return id == kViewerLoop || id == kViewerUnfiltered || id == kViewerSplit; }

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

void ViewerWindow::Measure()
{
    HDC dc = GetDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, GuiFont());
    TEXTMETRICW text;
    GetTextMetricsW(dc, &text);
    metrics_.lineHeight = text.tmHeight + 2;
    metrics_.buttonHeight = std::max<int>(26, text.tmHeight + 12);
    metrics_.buttonWidths.clear();
    metrics_.rowWidth = kMargin;
    for (int id : kButtonRow) {
        int width = 0;
        for (const std::string& label : LabelsOf(id))
            width = std::max<int>(width, TextSize(dc, Widen(label)).cx + kButtonPadding);
        metrics_.buttonWidths.push_back(width);
        metrics_.rowWidth += width + kMargin;
    }
    SelectObject(dc, previous);
    ReleaseDC(nullptr, dc);
    metrics_.controlsHeight = kMargin + kTrackHeight + kMargin + metrics_.buttonHeight + kMargin +
                              kViewerStatusLines * metrics_.lineHeight + kMargin;
}

void ViewerWindow::MakeControls()
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    trackbar_ = CreateWindowExW(0, TRACKBAR_CLASSW, L"", WS_CHILD | WS_VISIBLE | TBS_HORZ | TBS_NOTICKS, 0, 0, 0, 0,
                                window_, reinterpret_cast<HMENU>(INT_PTR(kViewerTrackbar)), instance, nullptr);
    SendMessageW(trackbar_, TBM_SETRANGEMIN, FALSE, 0);
    SendMessageW(trackbar_, TBM_SETRANGEMAX, TRUE, frameCount_ - 1);
    SendMessageW(trackbar_, TBM_SETPAGESIZE, 0, std::max<LPARAM>(1, LPARAM(fps_ + 0.5)));
    SetWindowSubclass(trackbar_, TrackbarProc, kTrackbarSubclass, 0);

    tooltips_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr,
                                instance, nullptr);
    SendMessageW(tooltips_, TTM_SETMAXTIPWIDTH, 0, 600);  // long texts wrap, and lines break at line ends
    auto addTip = [&](HWND tool) {
        TTTOOLINFOW tip = {};
        tip.cbSize = TTTOOLINFOW_V2_SIZE;
        tip.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tip.hwnd = window_;
        tip.uId = reinterpret_cast<UINT_PTR>(tool);
        tip.lpszText = LPSTR_TEXTCALLBACKW;
        SendMessageW(tooltips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tip));
    };

    for (int id : kButtonRow) {
        DWORD style = WS_CHILD | WS_VISIBLE | (IsToggle(id) ? BS_CHECKBOX | BS_PUSHLIKE : BS_PUSHBUTTON);
        HWND made = CreateWindowExW(0, L"BUTTON", L"", style, 0, 0, 0, 0, window_,
                                    reinterpret_cast<HMENU>(INT_PTR(id)), instance, nullptr);
        SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(GuiFont()), FALSE);
        addTip(made);
    }
    // SS_NOTIFY: the lines take the mouse, for their tooltip.
    for (int line = 0; line < kViewerStatusLines; ++line) {
        DWORD ellipsis = line == kViewerStatusLines - 1 ? SS_PATHELLIPSIS : SS_ENDELLIPSIS;
        status_[line] = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_NOTIFY |
                                        ellipsis, 0, 0, 0, 0, window_,
                                        reinterpret_cast<HMENU>(INT_PTR(kViewerStatus + line)), instance, nullptr);
        SendMessageW(status_[line], WM_SETFONT, reinterpret_cast<WPARAM>(GuiFont()), FALSE);
        addTip(status_[line]);
    }
    ShowButtons();
    ShowStatus();
}

RECT ViewerWindow::PictureArea() const
{
    RECT client;
    GetClientRect(window_, &client);
    client.bottom = std::max(client.top, client.bottom - metrics_.controlsHeight);
    return client;
}

RECT ViewerWindow::PictureRect() const
{
    return PlacePicture(PictureArea(), view_);
}

bool ViewerWindow::Pannable() const
{
    RECT area = PictureArea(), picture = PictureRect();
    return picture.right - picture.left > area.right - area.left ||
           picture.bottom - picture.top > area.bottom - area.top;
}

void ViewerWindow::Layout()
{
    // Each control painted afresh where it lands: copied bits would carry
    // along what another control left at its old place.
    auto place = [](HWND control, int x, int y, int width, int height) {
        SetWindowPos(control, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
    };
    RECT client;
    GetClientRect(window_, &client);
    RECT area = PictureArea();
    int y = area.bottom + kMargin;
    place(trackbar_, kMargin, y, client.right - 2 * kMargin, kTrackHeight);
    y += kTrackHeight + kMargin;
    int x = kMargin;
    for (size_t i = 0; i < metrics_.buttonWidths.size(); ++i) {
        place(GetDlgItem(window_, kButtonRow[i]), x, y, metrics_.buttonWidths[i], metrics_.buttonHeight);
        x += metrics_.buttonWidths[i] + kMargin;
    }
    y += metrics_.buttonHeight + kMargin;
    for (HWND line : status_) {
        place(line, kMargin, y, client.right - 2 * kMargin, metrics_.lineHeight);
        y += metrics_.lineHeight;
    }
    ClampPan(area, &view_);
    AskForFit();
    // The whole client area: what lay under a larger picture before is painted over too.
    InvalidateRect(window_, nullptr, FALSE);
}

void ViewerWindow::InvalidatePicture()
{
    RECT area = PictureArea();
    InvalidateRect(window_, &area, FALSE);
}

void ViewerWindow::Paint()
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window_, &paint);
    RECT client;
    GetClientRect(window_, &client);
    RECT area = PictureArea();
    RECT controls = {client.left, area.bottom, client.right, client.bottom};
    FillRect(dc, &controls, GetSysColorBrush(COLOR_BTNFACE));

    RECT picture = PictureRect(), visible;
    bool havePicture = shown_.n >= 0 && shown_.filtered.width == width_ && shown_.filtered.height == height_ &&
                       IntersectRect(&visible, &area, &picture);
    // The backdrop around the picture, and all of it until the first frame is in.
    HBRUSH backdrop = static_cast<HBRUSH>(GetStockObject(DKGRAY_BRUSH));
    if (!havePicture) {
        FillRect(dc, &area, backdrop);
    } else {
        RECT bands[4] = {{area.left, area.top, area.right, visible.top},
                         {area.left, visible.bottom, area.right, area.bottom},
                         {area.left, visible.top, visible.left, visible.bottom},
                         {visible.right, visible.top, area.right, visible.bottom}};
        for (const RECT& band : bands)
            FillRect(dc, &band, backdrop);
        PaintPicture(dc, picture, visible);
    }
    EndPaint(window_, &paint);
}

// The part of the picture in view, each window pixel the clip pixel it falls
// in; in split view the divider and a label on each side over it.
void ViewerWindow::PaintPicture(HDC dc, const RECT& picture, const RECT& visible)
{
    int width = visible.right - visible.left, height = visible.bottom - visible.top;
    int pictureWidth = picture.right - picture.left, pictureHeight = picture.bottom - picture.top;
    std::vector<int32_t> column(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x)
        column[size_t(x)] = ClipCoordinate(visible.left + x, picture.left, pictureWidth, width_);
    // Averaged down when the renderer made it at this size, else each window
    // pixel the clip pixel it falls in.
    bool fitted = view_.zoom == 0 && HasFit(shown_, pictureWidth, pictureHeight);
    const Image* filteredImage = &shown_.filtered;
    const Image* originalImage = &shown_.original;
    if (fitted) {
        // Only what the view shows was averaged down; the other is never read.
        filteredImage = unfiltered_ ? &shown_.originalFit : &shown_.filteredFit;
        originalImage = unfiltered_ || split_ ? &shown_.originalFit : &shown_.filteredFit;
    }
    int divider = split_ ? DividerX() - visible.left : -2;

    // The labels, each on its own side of the divider and only where that side has room for it.
    HGDIOBJ previousFont = SelectObject(dc, GuiFont());
    struct Label {
        const wchar_t* text;
        RECT box;
        bool shown;
    } labels[2] = {{kUnfilteredLabel, {}, false}, {kFilteredLabel, {}, false}};
    if (split_) {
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
                             : ClipCoordinate(visible.top + y, picture.top, pictureHeight, height_);
        const uint32_t* filtered = filteredImage->Row(row);
        const uint32_t* original = originalImage->width == filteredImage->width ? originalImage->Row(row) : filtered;
        const uint32_t* whole = unfiltered_ ? original : filtered;
        uint32_t* out = &pixels[size_t(y) * size_t(width)];
        for (int x = 0; x < width; ++x) {
            int32_t clipX = column[size_t(x)];
            int32_t at = fitted ? visible.left + x - picture.left : clipX;
            uint32_t p = split_ ? (clipX < splitColumn_ ? original[at] : filtered[at]) : whole[at];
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

// A picture fitted smaller than the clip is averaged down by the renderer, at
// the size it is shown at; the frame shown is made again at a new size.
void ViewerWindow::AskForFit()
{
    RECT picture = PictureRect();
    int32_t width = picture.right - picture.left, height = picture.bottom - picture.top;
    bool smaller = view_.zoom == 0 && width > 0 && height > 0 && width <= width_ && height <= height_ &&
                   (width < width_ || height < height_);
    if (!smaller)
        width = height = 0;
    bool filtered = smaller && !unfiltered_, original = smaller && (unfiltered_ || split_);
    renderer_.SetFit(width, height, filtered, original);
    bool stale = shown_.n >= 0 && smaller != HasFit(shown_, width, height);
    if (stale && !Playing() && !setupPending_ && !inSetup_)
        renderer_.Request(current_);
}

// The frame holds the pictures this view shows, averaged down to that size.
bool ViewerWindow::HasFit(const RenderedFrame& frame, int32_t width, int32_t height) const
{
    auto sized = [&](const Image& image) { return image.width == width && image.height == height; };
    return (unfiltered_ || sized(frame.filteredFit)) && (!(unfiltered_ || split_) || sized(frame.originalFit));
}

int ViewerWindow::DividerX() const
{
    RECT picture = PictureRect();
    int width = picture.right - picture.left;
    return picture.left + int((int64_t(splitColumn_) * width + width_ - 1) / width_);
}

void ViewerWindow::MoveDivider(int x)
{
    RECT picture = PictureRect();
    int width = picture.right - picture.left;
    if (width <= 0)
        return;
    int64_t column = (int64_t(x - picture.left) * width_ + width / 2) / width;
    splitColumn_ = int32_t(std::min<int64_t>(std::max<int64_t>(column, 0), width_));
    InvalidatePicture();
}
