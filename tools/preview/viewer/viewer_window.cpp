#include "viewer_window.h"

#include <commctrl.h>
#include <windowsx.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "image_files.h"
#include "text.h"

namespace {

const wchar_t kClassName[] = L"PreviewViewer";
enum : UINT { kFrameDoneMessage = WM_APP + 1, kRendererHeldMessage };
enum : UINT_PTR { kPlayTimer = 1, kTrackbarSubclass = 1 };

// Below the picture: the trackbar, a row of buttons, the status area's lines.
constexpr int kMargin = 6, kTrackHeight = 28, kButtonPadding = 20, kMinPictureHeight = 120;
// How near the divider a press in a panned picture grabs it, in window pixels.
constexpr int kDividerGrab = 6;
// The split view's labels: inset from the picture's corner, text inset in its box.
constexpr int kLabelInset = 6, kLabelPadX = 5, kLabelPadY = 2;
const wchar_t kUnfilteredLabel[] = L"unfiltered", kFilteredLabel[] = L"filtered";
// The divider: a dark column left of a light one, so that one of them shows on any picture.
constexpr uint32_t kDividerDark = 0x00000000u, kDividerLight = 0x00FFFFFFu;

// The row of buttons, left to right.
const int kButtonRow[] = {kViewerPlay,  kViewerLoop, kViewerSettings,  kViewerUnfiltered,
                          kViewerSplit, kViewerZoom, kViewerSaveFrame, kViewerCopySettings};
// Buttons that stay pressed while their view or mode is on.
bool IsToggle(int id) { return id == kViewerLoop || id == kViewerUnfiltered || id == kViewerSplit; }

// The zoom button names the zoom it is at, with that zoom's key.
const char* const kZoomLabels[] = {"Fit (F)", "100% (1)", "200% (2)"};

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

// "1:02.533": minutes, seconds and milliseconds of frame n at fps.
std::string TimeText(int32_t n, double fps)
{
    int64_t ms = fps > 0 ? int64_t(n / fps * 1000.0 + 0.5) : 0;
    return Printf("%ld:%02ld.%03ld", long(ms / 60000), long(ms / 1000 % 60), long(ms % 1000));
}

// 30, 29.97, 23.976: up to three decimals, no trailing zeros.
std::string RateText(double fps)
{
    std::string text = Printf("%.3f", fps);
    while (text.back() == '0')
        text.pop_back();
    if (text.back() == '.')
        text.pop_back();
    return text;
}

std::string FileStem(const std::string& path)
{
    size_t slash = path.find_last_of("\\/");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

bool CopyToClipboard(HWND owner, const std::wstring& text)
{
    if (!OpenClipboard(owner))
        return false;
    EmptyClipboard();
    size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    bool placed = false;
    if (memory) {
        memcpy(GlobalLock(memory), text.c_str(), bytes);
        GlobalUnlock(memory);
        placed = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
        if (!placed)
            GlobalFree(memory);
    }
    CloseClipboard();
    return placed;
}

// The frame whose place on the trackbar's channel is x, as the trackbar
// places its thumb: the thumb's centre travels the channel less half a thumb
// at each end.
int32_t FrameAtTrackbar(HWND trackbar, int x, int32_t frameCount)
{
    RECT channel, thumb;
    SendMessageW(trackbar, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
    SendMessageW(trackbar, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
    int half = (thumb.right - thumb.left) / 2;
    int travel = channel.right - channel.left - 2 * half - 1;
    if (travel <= 0 || frameCount <= 1)
        return 0;
    double at = double(x - channel.left - half) * (frameCount - 1) / travel;
    return int32_t(std::min<double>(std::max<double>(at + 0.5, 0), frameCount - 1));
}

// A press in the trackbar's channel goes to the frame under the pointer, not
// a page towards it; the thumb, now there, is then dragged from there on.
LRESULT CALLBACK TrackbarProc(HWND trackbar, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR)
{
    if (message == WM_LBUTTONDOWN) {
        POINT at = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        RECT thumb;
        SendMessageW(trackbar, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
        if (!PtInRect(&thumb, at)) {
            int32_t frames = int32_t(SendMessageW(trackbar, TBM_GETRANGEMAX, 0, 0)) + 1;
            int32_t n = FrameAtTrackbar(trackbar, at.x, frames);
            SendMessageW(trackbar, TBM_SETPOS, TRUE, n);
            SendMessageW(GetParent(trackbar), WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, n),
                         reinterpret_cast<LPARAM>(trackbar));
            SendMessageW(trackbar, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
            lParam = MAKELPARAM((thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2);
        }
    } else if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(trackbar, TrackbarProc, kTrackbarSubclass);
    }
    return DefSubclassProc(trackbar, message, wParam, lParam);
}

bool RegisterViewerClass()
{
    WNDCLASSEXW existing = {};
    existing.cbSize = sizeof existing;
    if (GetClassInfoExW(GetModuleHandleW(nullptr), kClassName, &existing))
        return true;
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = ViewerWindow::Procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kClassName;
    return RegisterClassExW(&windowClass) != 0;
}

HFONT GuiFont() { return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

SIZE TextSize(HDC dc, const std::wstring& text)
{
    SIZE size = {0, 0};
    GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &size);
    return size;
}

}  // namespace

ViewerWindow::ViewerWindow(RenderSession& session, const PreviewOptions& options, int32_t firstNumber)
    : session_(session), options_(options), firstNumber_(firstNumber), renderer_(session)
{
}

ViewerWindow::~ViewerWindow()
{
    if (window_)
        DestroyWindow(window_);
    renderer_.Stop();
}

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

bool ViewerWindow::Open(std::string* error)
{
    frameCount_ = session_.FrameCount();
    if (frameCount_ <= 0) {
        *error = "the viewer needs a clip whose number of frames is known";
        return false;
    }
    Image probe;
    if (!session_.SourceFrame(0, &probe, error))
        return false;
    width_ = probe.width;
    height_ = probe.height;
    view_.clipWidth = width_;
    view_.clipHeight = height_;
    splitColumn_ = width_ / 2;
    fps_ = double(options_.rate.timeScale) / options_.rate.frameDuration;
    // Loop on for clips shorter than ten seconds: frames x duration < 10 x time scale.
    clock_.loop = int64_t(frameCount_) * options_.rate.frameDuration < int64_t(10) * options_.rate.timeScale;
    description_ = session_.DescribeFilter();
    holdPeriod_ = session_.HoldPeriod();
    QueryPerformanceFrequency(&ticksPerSecond_);

    INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_BAR_CLASSES | ICC_UPDOWN_CLASS};
    InitCommonControlsEx(&classes);
    if (!RegisterViewerClass()) {
        *error = "the viewer's window class could not be registered: " + SystemMessage(GetLastError());
        return false;
    }
    Measure();

    // The picture at the clip's own size when the screen has room, else scaled down to fit it.
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    RECT frame = {0, 0, 0, 0};
    AdjustWindowRect(&frame, style, FALSE);
    int roomWidth = (work.right - work.left) - (frame.right - frame.left);
    int roomHeight = (work.bottom - work.top) - (frame.bottom - frame.top) - metrics_.controlsHeight;
    int pictureWidth = width_, pictureHeight = height_;
    if (pictureWidth > roomWidth || pictureHeight > roomHeight) {
        if (int64_t(roomWidth) * height_ <= int64_t(roomHeight) * width_) {
            pictureWidth = roomWidth;
            pictureHeight = int(int64_t(roomWidth) * height_ / width_);
        } else {
            pictureHeight = roomHeight;
            pictureWidth = int(int64_t(roomHeight) * width_ / height_);
        }
    }
    pictureWidth = std::max(pictureWidth, metrics_.rowWidth);
    pictureHeight = std::max(pictureHeight, kMinPictureHeight);
    RECT size = {0, 0, pictureWidth, pictureHeight + metrics_.controlsHeight};
    AdjustWindowRect(&size, style, FALSE);

    std::wstring title = Widen(description_.substr(0, description_.find(':')) + " - preview");
    window_ = CreateWindowExW(0, kClassName, title.c_str(), style, work.left, work.top, size.right - size.left,
                              size.bottom - size.top, nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (!window_) {
        *error = "the viewer's window could not be made: " + SystemMessage(GetLastError());
        return false;
    }
    if (!renderer_.Start(window_, kFrameDoneMessage, kRendererHeldMessage, error)) {
        DestroyWindow(window_);
        return false;
    }
    ShowWindow(window_, SW_SHOW);
    UpdateWindow(window_);
    SetForegroundWindow(window_);
    SetFocus(window_);
    Go(0);
    return true;
}

void ViewerWindow::RunUntilClosed()
{
    quitOnDestroy_ = true;
    MSG message;
    while (window_ && GetMessageW(&message, nullptr, 0, 0) > 0) {
        // The keys are the window's, whichever control has the focus.
        if (message.message == WM_KEYDOWN && IsChild(window_, message.hwnd))
            message.hwnd = window_;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

bool ViewerWindow::Settled() const
{
    return !renderer_.Busy() && !setupPending_ && shown_.n == current_;
}

LRESULT CALLBACK ViewerWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* viewer = static_cast<ViewerWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(viewer));
        viewer->window_ = window;
    }
    auto* viewer = reinterpret_cast<ViewerWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!viewer)
        return DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        viewer->window_ = nullptr;
        if (viewer->quitOnDestroy_)
            PostQuitMessage(0);
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return viewer->Handle(message, wParam, lParam);
}

LRESULT ViewerWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        MakeControls();
        return 0;
    case WM_SIZE:
        Layout();
        return 0;
    case WM_GETMINMAXINFO: {
        RECT size = {0, 0, metrics_.rowWidth, kMinPictureHeight + metrics_.controlsHeight};
        AdjustWindowRect(&size, GetWindowLongW(window_, GWL_STYLE), FALSE);
        reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = {size.right - size.left, size.bottom - size.top};
        return 0;
    }
    case WM_PAINT:
        Paint();
        return 0;
    case WM_ERASEBKGND:
        return 1;  // Paint covers every pixel
    case WM_KEYDOWN:
        OnKey(UINT(wParam), (lParam & (1 << 30)) != 0);
        return 0;
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED)
            OnCommand(LOWORD(wParam));
        return 0;
    case WM_NOTIFY:
        return OnNotify(reinterpret_cast<NMHDR*>(lParam));
    case WM_HSCROLL:
        if (reinterpret_cast<HWND>(lParam) == trackbar_) {
            int32_t n = int32_t(SendMessageW(trackbar_, TBM_GETPOS, 0, 0));
            Shuttle(0);
            if (n != current_)
                Go(n);
        }
        return 0;
    case WM_TIMER:
        if (wParam == kPlayTimer)
            OnPlayTick();
        return 0;
    case kFrameDoneMessage:
        OnFrameDone();
        return 0;
    case kRendererHeldMessage:
        if (setupPending_ && renderer_.Held())
            RunSetup();
        return 0;
    case WM_LBUTTONDOWN:
        OnMouseDown(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        SetFocus(window_);
        return 0;
    case WM_MOUSEMOVE:
        OnMouseMove(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    case WM_LBUTTONUP:
        if (drag_ != Drag::None)
            ReleaseCapture();
        return 0;
    case WM_CAPTURECHANGED:
        drag_ = Drag::None;
        return 0;
    case WM_SETCURSOR: {
        POINT at;
        GetCursorPos(&at);
        ScreenToClient(window_, &at);
        RECT picture = PictureRect(), area = PictureArea();
        if (LOWORD(lParam) == HTCLIENT && PtInRect(&picture, at) && PtInRect(&area, at)) {
            bool onDivider = split_ && (!Pannable() || std::abs(at.x - DividerX()) <= kDividerGrab);
            if (onDivider || Pannable()) {
                // The west-east arrows on the divider, the hand on a picture to pan.
                SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(onDivider ? 32644 : 32649)));
                return TRUE;
            }
        }
        break;
    }
    case WM_CLOSE:
        Close();
        return 0;
    case WM_DESTROY:
        KillTimer(window_, kPlayTimer);
        renderer_.Stop();
        return 0;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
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

void ViewerWindow::OnKey(UINT key, bool repeat)
{
    int32_t second = std::max<int32_t>(1, int32_t(fps_ + 0.5));
    switch (key) {
    case VK_SPACE: if (!repeat) Shuttle(Playing() ? 0 : 1); break;
    // The shuttle: each press again in the same direction doubles the speed, up to four times.
    case 'J': if (!repeat) Shuttle(clock_.speed < 0 ? std::max(clock_.speed * 2, -4) : -1); break;
    case 'K': Shuttle(0); break;
    case 'L': if (!repeat) Shuttle(clock_.speed > 0 ? std::min(clock_.speed * 2, 4) : 1); break;
    case VK_LEFT: Step(-1); break;
    case VK_RIGHT: Step(1); break;
    case VK_PRIOR: Step(-second); break;
    case VK_NEXT: Step(second); break;
    case VK_HOME: Shuttle(0); Go(0); break;
    case VK_END: Shuttle(0); Go(frameCount_ - 1); break;
    case 'R': ToggleLoop(); break;
    case 'S': OpenSettings(); break;
    case 'U': ToggleUnfiltered(); break;
    case 'D': ToggleSplit(); break;
    case 'F': SetZoom(0); break;
    case '1': case VK_NUMPAD1: SetZoom(1); break;
    case '2': case VK_NUMPAD2: SetZoom(2); break;
    case 'P': SaveFrame(); break;
    case 'C': CopySettings(); break;
    case 'Q': Close(); break;
    case VK_ESCAPE: Escape(); break;
    }
}

// Esc as a player's: first out of a drag under way (put back where it began),
// then out of a zoom (back to Fit), and then out of the viewer.
void ViewerWindow::Escape()
{
    if (drag_ != Drag::None) {
        if (drag_ == Drag::Divider) {
            splitColumn_ = dividerFrom_;
        } else {
            view_.panX = panFrom_.x;
            view_.panY = panFrom_.y;
        }
        ReleaseCapture();
        drag_ = Drag::None;
        InvalidatePicture();
    } else if (view_.zoom != 0) {
        SetZoom(0);
    } else {
        Close();
    }
}

void ViewerWindow::OnCommand(int id)
{
    switch (id) {
    case kViewerPlay: Shuttle(Playing() ? 0 : 1); break;
    case kViewerLoop: ToggleLoop(); break;
    case kViewerSettings: OpenSettings(); break;
    case kViewerUnfiltered: ToggleUnfiltered(); break;
    case kViewerSplit: ToggleSplit(); break;
    case kViewerZoom: SetZoom((view_.zoom + 1) % 3); break;
    case kViewerSaveFrame: SaveFrame(); break;
    case kViewerCopySettings: CopySettings(); break;
    }
    SetFocus(window_);  // the keys go on working after a click
}

// The tooltips: a button's key and what it does; the status area's lines whole.
LRESULT ViewerWindow::OnNotify(NMHDR* header)
{
    if (header->code != TTN_GETDISPINFOW)
        return 0;
    auto* request = reinterpret_cast<NMTTDISPINFOW*>(header);
    int id = GetDlgCtrlID(reinterpret_cast<HWND>(header->idFrom));
    std::string text;
    if (id >= kViewerStatus && id < kViewerStatus + kViewerStatusLines) {
        for (const std::string& line : statusLines_)
            if (!line.empty())
                text += (text.empty() ? "" : "\r\n") + line;
    } else if (const ViewerKey* key = KeyOfButton(id)) {
        text = std::string(key->keys) + ": " + key->does;
    }
    tipText_ = Widen(text);
    request->lpszText = &tipText_[0];
    request->hinst = nullptr;
    return 0;
}

void ViewerWindow::OnMouseDown(POINT at)
{
    RECT picture = PictureRect(), area = PictureArea();
    if (!PtInRect(&picture, at) || !PtInRect(&area, at))
        return;
    if (split_ && (!Pannable() || std::abs(at.x - DividerX()) <= kDividerGrab)) {
        drag_ = Drag::Divider;
        dividerFrom_ = splitColumn_;
        SetCapture(window_);
        MoveDivider(at.x);
    } else if (Pannable()) {
        drag_ = Drag::Pan;
        dragFrom_ = at;
        panFrom_ = POINT{view_.panX, view_.panY};
        SetCapture(window_);
    }
}

void ViewerWindow::OnMouseMove(POINT at)
{
    if (drag_ == Drag::Divider) {
        MoveDivider(at.x);
    } else if (drag_ == Drag::Pan) {
        view_.panX = panFrom_.x - (at.x - dragFrom_.x);
        view_.panY = panFrom_.y - (at.y - dragFrom_.y);
        ClampPan(PictureArea(), &view_);
        InvalidatePicture();
    }
}

void ViewerWindow::Go(int32_t n)
{
    current_ = n;
    if (SendMessageW(trackbar_, TBM_GETPOS, 0, 0) != n)
        SendMessageW(trackbar_, TBM_SETPOS, TRUE, n);
    renderer_.Request(n);
}

void ViewerWindow::Step(int32_t frames)
{
    Shuttle(0);
    Go(std::min(std::max(current_ + frames, 0), frameCount_ - 1));
}

void ViewerWindow::OnFrameDone()
{
    RenderedFrame incoming;
    bool fresh = false;
    while (renderer_.Take(&incoming))
        if (incoming.generation == renderer_.Generation()) {
            std::swap(shown_, incoming);
            fresh = true;
        }
    if (!fresh)
        return;
    // The clock runs from the moment the frame play starts at is on screen,
    // however long that frame took.
    if (Playing() && clockWaiting_ && shown_.n == clock_.from) {
        clockWaiting_ = false;
        QueryPerformanceCounter(&playStart_);
    }
    if (Playing()) {
        DWORD now = GetTickCount();
        shownTimes_.push_back(now);
        shownTimes_.erase(shownTimes_.begin(), std::find_if(shownTimes_.begin(), shownTimes_.end(),
                                                            [now](DWORD t) { return now - t < 1000; }));
    }
    InvalidatePicture();
    // Play that setup paused goes on once the frame it paused at is shown again.
    if (resumeSpeed_ && shown_.n == current_)
        Shuttle(resumeSpeed_);
    ShowStatus();
}

// Playing follows the clock: the frame due now is asked for, and those the
// renderer had no time for are dropped instead of showing late.
void ViewerWindow::OnPlayTick()
{
    if (clockWaiting_)
        return;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    double seconds = double(now.QuadPart - playStart_.QuadPart) / double(ticksPerSecond_.QuadPart);
    bool ended = false;
    int32_t due = FrameDue(clock_, seconds, fps_, frameCount_, &ended);
    if (ended) {
        clock_.speed = 0;
        KillTimer(window_, kPlayTimer);
        ShowButtons();
    }
    if (due != current_)
        Go(due);
    if (ended)
        ShowStatus();
}

// Speed in clip frames a frame's time, negative backward; 0 pauses.
void ViewerWindow::Shuttle(int speed)
{
    resumeSpeed_ = 0;
    if ((speed != 0 && (inSetup_ || setupPending_)) || speed == clock_.speed)
        return;
    bool wasPlaying = Playing();
    clock_.speed = speed;
    session_.SetPlayStep(speed);
    if (speed == 0) {
        KillTimer(window_, kPlayTimer);
        // Paused on the frame on screen, not on one asked for after it.
        if (shown_.n >= 0 && shown_.n != current_) {
            renderer_.Discard();
            Go(shown_.n);
        }
    } else {
        int32_t from = wasPlaying && shown_.n >= 0 ? shown_.n : current_;
        // From the other end again once this one is reached.
        if (speed > 0 && from >= frameCount_ - 1)
            from = 0;
        if (speed < 0 && from <= 0)
            from = frameCount_ - 1;
        StartClock(from);
        double framesPerSecond = fps_ * std::abs(speed);
        UINT period = std::max<UINT>(USER_TIMER_MINIMUM, std::min<UINT>(250, UINT(250.0 / framesPerSecond)));
        SetTimer(window_, kPlayTimer, period, nullptr);
    }
    ShowButtons();
    ShowStatus();
}

void ViewerWindow::StartClock(int32_t from)
{
    clock_.from = from;
    QueryPerformanceCounter(&playStart_);
    shownTimes_.clear();
    clockWaiting_ = shown_.n != from;
    if (from != current_) {
        renderer_.Discard();
        Go(from);
    }
}

void ViewerWindow::ToggleLoop()
{
    clock_.loop = !clock_.loop;
    // The clock starts again where play is, so that the turn is from here on.
    if (Playing())
        StartClock(current_);
    ShowButtons();
    ShowStatus();
}

// Setup as the editor runs it: the filter's own dialog, centred on and owned
// by the window in front (this one), while the renderer waits between frames.
// OK keeps the block the dialog leaves, Cancel has the session put back the
// one before. Either way the same frame is shown again, rendered with the
// block now, and play that was on goes on from it.
//
// The window never waits for the renderer: it asks it to pause and goes on
// answering its messages; the dialog opens once the renderer posts that it is
// held between frames.
void ViewerWindow::OpenSettings()
{
    if (inSetup_ || setupPending_)
        return;
    int speed = clock_.speed;
    Shuttle(0);
    setupSpeed_ = speed;
    setupPending_ = true;
    note_ = "settings: opening once the frame in progress is done";
    ShowStatus();
    renderer_.Pause();
}

void ViewerWindow::RunSetup()
{
    setupPending_ = false;
    inSetup_ = true;
    note_.clear();
    SetForegroundWindow(window_);
    bool confirmed = false;
    std::string error;
    bool ran = session_.SetupAgain(&confirmed, &error);
    description_ = session_.DescribeFilter();
    holdPeriod_ = session_.HoldPeriod();
    renderer_.Release();
    inSetup_ = false;
    note_ = ran ? (confirmed ? "settings confirmed" : "settings cancelled: the values are as they were") : error;
    if (closeAfterSetup_) {
        DestroyWindow(window_);
        return;
    }
    SetFocus(window_);
    Go(current_);
    resumeSpeed_ = setupSpeed_;
    ShowStatus();
}

void ViewerWindow::ToggleUnfiltered()
{
    unfiltered_ = !unfiltered_;
    split_ = false;
    AskForFit();
    ShowButtons();
    InvalidatePicture();
    ShowStatus();
}

void ViewerWindow::ToggleSplit()
{
    split_ = !split_;
    unfiltered_ = false;
    AskForFit();
    ShowButtons();
    InvalidatePicture();
    ShowStatus();
}

void ViewerWindow::SetZoom(int zoom)
{
    ZoomAroundCentre(PictureArea(), zoom, &view_);
    ShowButtons();
    AskForFit();
    InvalidatePicture();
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

void ViewerWindow::Compose(Image* out) const
{
    *out = unfiltered_ ? shown_.original : shown_.filtered;
    if (!split_ || shown_.original.width != width_)
        return;
    for (int32_t y = 0; y < height_; ++y)
        std::copy(shown_.original.Row(y), shown_.original.Row(y) + splitColumn_, out->Row(y));
}

// The input's own number of the clip's frame index.
std::string ViewerWindow::NumberText(int64_t index) const
{
    return Printf("%lld", (long long)(firstNumber_ + index));
}

// Beside the output folder if one was given, else in the current folder; never
// over a file that is there. Named by the input's number, with as many digits
// as the file path gives its frames.
void ViewerWindow::SaveFrame()
{
    if (shown_.n < 0)
        return;
    std::string error;
    std::string folder = options_.outDir.empty() ? "." : options_.outDir;
    if (!MakeFolders(folder, &error)) {
        note_ = error;
        ShowStatus();
        return;
    }
    int digits = std::max<int>(4, int(NumberText(frameCount_ - 1).size()));
    std::string name = Printf("%s-%0*lld%s", FileStem(options_.filterPath).c_str(), digits,
                              (long long)(firstNumber_ + shown_.n), split_ ? "-split" : unfiltered_ ? "-unfiltered" : "");
    std::string path = JoinPath(folder, name + ".png");
    for (int copy = 2; FileExists(path) || FileExists(path + ".part"); ++copy)
        path = JoinPath(folder, Printf("%s (%d).png", name.c_str(), copy));
    Image picture;
    Compose(&picture);
    if (WritePng(path, picture, &error)) {
        savedFrame_ = path;
        note_ = "saved " + path;
        PrintOut("saved " + path);
    } else {
        note_ = error;
    }
    ShowStatus();
}

// The --set options that make a command-line run render what is shown.
void ViewerWindow::CopySettings()
{
    std::string line;
    for (const Setting& setting : session_.BlockSettings())
        line += (line.empty() ? "--set " : " --set ") + setting.name + "=" + setting.value;
    if (line.empty()) {
        note_ = "the block's values are not known for this filter";
    } else {
        PrintOut(line);
        note_ = line + (CopyToClipboard(window_, Widen(line)) ? "   (copied)" : "   (the clipboard could not be had)");
    }
    ShowStatus();
}

std::string ViewerWindow::StatusText() const
{
    std::string text;
    for (int line = 0; line < kViewerStatusLines; ++line)
        text += (line ? "\n" : "") + statusLines_[line];
    return text;
}

void ViewerWindow::ShowButtons()
{
    auto set = [&](int id, const std::string& label) {
        HWND button = GetDlgItem(window_, id);
        std::wstring text = Widen(label);
        wchar_t now[64];
        if (GetWindowTextW(button, now, 64) == 0 || text != now)
            SetWindowTextW(button, text.c_str());
    };
    for (int id : kButtonRow) {
        const ViewerKey* key = KeyOfButton(id);
        if (id == kViewerPlay)
            set(id, ButtonLabel(Playing() ? "Pause" : "Play", key->keys));
        else if (id == kViewerZoom)
            set(id, kZoomLabels[view_.zoom]);
        else
            set(id, ButtonLabel(key->label, key->keys));
    }
    bool on[] = {clock_.loop, unfiltered_, split_};
    int toggles[] = {kViewerLoop, kViewerUnfiltered, kViewerSplit};
    for (int i = 0; i < 3; ++i)
        SendMessageW(GetDlgItem(window_, toggles[i]), BM_SETCHECK, on[i] ? BST_CHECKED : BST_UNCHECKED, 0);
}

// Three lines: where play is and what is shown; the block's values; what
// went wrong or what the last action did.
void ViewerWindow::ShowStatus()
{
    if (!status_[0])
        return;
    int32_t n = shown_.n >= 0 ? shown_.n : current_;
    std::string where = "frame " + NumberText(n) + " of " + NumberText(0) + "\u2013" + NumberText(frameCount_ - 1);
    if (holdPeriod_ > 1) {
        int64_t held = n - n % holdPeriod_;
        where += held == n ? ", a hold point" : ", holding " + NumberText(held);
    }
    where += "   " + TimeText(n, fps_) + "   " + RateText(fps_) + " fps";
    if (Playing()) {
        where += ", playing";
        if (shownTimes_.size() > 1 && shownTimes_.back() != shownTimes_.front())
            where += Printf(" at %.1f", (shownTimes_.size() - 1) * 1000.0 / (shownTimes_.back() - shownTimes_.front()));
        int speed = std::abs(clock_.speed);
        if (speed != 1)
            where += Printf(", %d\u00d7", speed);
        if (clock_.speed < 0)
            where += " backward";
    }
    if (split_)
        where += "   split: unfiltered | filtered";
    else if (unfiltered_)
        where += "   unfiltered";

    std::string last = shown_.error;
    if (!note_.empty())
        last += (last.empty() ? "" : "   ") + note_;
    std::string lines[kViewerStatusLines] = {where, description_, last};
    for (int line = 0; line < kViewerStatusLines; ++line)
        if (lines[line] != statusLines_[line]) {
            statusLines_[line] = lines[line];
            SetWindowTextW(status_[line], Widen(lines[line]).c_str());
        }
}

// Not while setup's dialog is open: the dialog is the window's, and ends first.
void ViewerWindow::Close()
{
    if (inSetup_) {
        closeAfterSetup_ = true;
        return;
    }
    DestroyWindow(window_);
}

int RunViewer(RenderSession& session, const PreviewOptions& options, int32_t firstNumber)
{
    ViewerWindow viewer(session, options, firstNumber);
    std::string error;
    if (!viewer.Open(&error)) {
        PrintError("preview: " + error);
        return 1;
    }
    viewer.RunUntilClosed();
    for (const std::string& warning : session.Warnings())
        PrintError("preview: warning: " + warning);
    return 0;
}
