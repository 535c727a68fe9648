#include "viewer_window.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>

#include "image_files.h"
#include "text.h"

namespace {

const wchar_t kClassName[] = L"PreviewViewer";
enum : UINT { kFrameDoneMessage = WM_APP + 1 };
enum : UINT_PTR { kPlayTimer = 1 };

// The controls below the picture: the trackbar, a row of buttons, the status line.
constexpr int kMargin = 6, kTrackHeight = 28, kButtonHeight = 26, kButtonWidth = 100, kStatusHeight = 20;
constexpr int kControlsHeight = kMargin + kTrackHeight + kMargin + kButtonHeight + kMargin + kStatusHeight + kMargin;
constexpr int kMinPictureWidth = 6 * (kButtonWidth + kMargin) + kMargin, kMinPictureHeight = 120;

struct Button {
    int id;
    const wchar_t* text;
};
const Button kButtons[] = {
    {kViewerPlay, L"Play"},
    {kViewerSettings, L"Settings\u2026"},
    {kViewerUnfiltered, L"Unfiltered"},
    {kViewerSplit, L"Split"},
    {kViewerSaveFrame, L"Save frame"},
    {kViewerSaveSettings, L"Save settings"},
};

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

}  // namespace

ViewerWindow::ViewerWindow(RenderSession& session, const PreviewOptions& options)
    : session_(session), options_(options), renderer_(session)
{
}

ViewerWindow::~ViewerWindow()
{
    if (window_)
        DestroyWindow(window_);
    renderer_.Stop();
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
    splitColumn_ = width_ / 2;
    fps_ = double(options_.rate.timeScale) / options_.rate.frameDuration;
    description_ = session_.DescribeFilter();
    QueryPerformanceFrequency(&ticksPerSecond_);

    INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_BAR_CLASSES | ICC_UPDOWN_CLASS};
    InitCommonControlsEx(&classes);
    if (!RegisterViewerClass()) {
        *error = "the viewer's window class could not be registered: " + SystemMessage(GetLastError());
        return false;
    }

    // The picture at the clip's own size when the screen has room, else scaled down to fit it.
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    RECT frame = {0, 0, 0, 0};
    AdjustWindowRect(&frame, style, FALSE);
    int roomWidth = (work.right - work.left) - (frame.right - frame.left);
    int roomHeight = (work.bottom - work.top) - (frame.bottom - frame.top) - kControlsHeight;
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
    pictureWidth = std::max(pictureWidth, kMinPictureWidth);
    pictureHeight = std::max(pictureHeight, kMinPictureHeight);
    RECT size = {0, 0, pictureWidth, pictureHeight + kControlsHeight};
    AdjustWindowRect(&size, style, FALSE);

    std::wstring title = Widen(description_.substr(0, description_.find(':')) + " - preview");
    window_ = CreateWindowExW(0, kClassName, title.c_str(), style, work.left, work.top, size.right - size.left,
                              size.bottom - size.top, nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (!window_) {
        *error = "the viewer's window could not be made: " + SystemMessage(GetLastError());
        return false;
    }
    if (!renderer_.Start(window_, kFrameDoneMessage, error)) {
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
    return !renderer_.Busy() && shown_.n == current_;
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
        RECT size = {0, 0, kMinPictureWidth, kMinPictureHeight + kControlsHeight};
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
        OnKey(UINT(wParam));
        return 0;
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED)
            OnCommand(LOWORD(wParam));
        return 0;
    case WM_HSCROLL:
        if (reinterpret_cast<HWND>(lParam) == trackbar_) {
            Play(false);
            Go(int32_t(SendMessageW(trackbar_, TBM_GETPOS, 0, 0)));
        }
        return 0;
    case WM_TIMER:
        if (wParam == kPlayTimer)
            OnPlayTick();
        return 0;
    case kFrameDoneMessage:
        OnFrameDone();
        return 0;
    case WM_LBUTTONDOWN: {
        RECT picture = PictureRect();
        POINT at = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (split_ && PtInRect(&picture, at)) {
            dragging_ = true;
            SetCapture(window_);
            MoveDivider(at.x);
        }
        SetFocus(window_);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (dragging_)
            MoveDivider(GET_X_LPARAM(lParam));
        return 0;
    case WM_LBUTTONUP:
        if (dragging_)
            ReleaseCapture();
        return 0;
    case WM_CAPTURECHANGED:
        dragging_ = false;
        return 0;
    case WM_SETCURSOR: {
        POINT at;
        GetCursorPos(&at);
        ScreenToClient(window_, &at);
        RECT picture = PictureRect();
        if (split_ && LOWORD(lParam) == HTCLIENT && PtInRect(&picture, at)) {
            SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32644)));  // the west-east arrows
            return TRUE;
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
    HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    HINSTANCE instance = GetModuleHandleW(nullptr);
    trackbar_ = CreateWindowExW(0, TRACKBAR_CLASSW, L"", WS_CHILD | WS_VISIBLE | TBS_HORZ | TBS_NOTICKS, 0, 0, 0, 0,
                                window_, reinterpret_cast<HMENU>(INT_PTR(kViewerTrackbar)), instance, nullptr);
    SendMessageW(trackbar_, TBM_SETRANGEMIN, FALSE, 0);
    SendMessageW(trackbar_, TBM_SETRANGEMAX, TRUE, frameCount_ - 1);
    SendMessageW(trackbar_, TBM_SETPAGESIZE, 0, std::max<LPARAM>(1, LPARAM(fps_ + 0.5)));
    for (const Button& button : kButtons) {
        HWND made = CreateWindowExW(0, L"BUTTON", button.text, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, 0, 0, 0,
                                    window_, reinterpret_cast<HMENU>(INT_PTR(button.id)), instance, nullptr);
        SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        buttons_.push_back(made);
    }
    status_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0, 0, 0, 0,
                              window_, reinterpret_cast<HMENU>(INT_PTR(kViewerStatus)), instance, nullptr);
    SendMessageW(status_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    ShowStatus();
}

RECT ViewerWindow::PictureArea() const
{
    RECT client;
    GetClientRect(window_, &client);
    client.bottom = std::max(client.top, client.bottom - kControlsHeight);
    return client;
}

RECT ViewerWindow::PictureRect() const
{
    RECT area = PictureArea();
    int areaWidth = area.right - area.left, areaHeight = area.bottom - area.top;
    int width, height;
    if (int64_t(areaWidth) * height_ <= int64_t(areaHeight) * width_) {
        width = areaWidth;
        height = int(int64_t(areaWidth) * height_ / width_);
    } else {
        height = areaHeight;
        width = int(int64_t(areaHeight) * width_ / height_);
    }
    int left = area.left + (areaWidth - width) / 2, top = area.top + (areaHeight - height) / 2;
    return RECT{left, top, left + width, top + height};
}

void ViewerWindow::Layout()
{
    RECT client;
    GetClientRect(window_, &client);
    int y = PictureArea().bottom + kMargin;
    MoveWindow(trackbar_, kMargin, y, client.right - 2 * kMargin, kTrackHeight, TRUE);
    y += kTrackHeight + kMargin;
    int x = kMargin;
    for (HWND button : buttons_) {
        MoveWindow(button, x, y, kButtonWidth, kButtonHeight, TRUE);
        x += kButtonWidth + kMargin;
    }
    y += kButtonHeight + kMargin;
    MoveWindow(status_, kMargin, y, client.right - 2 * kMargin, kStatusHeight, TRUE);
    InvalidateRect(window_, nullptr, FALSE);
}

void ViewerWindow::Paint()
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window_, &paint);
    RECT area = PictureArea();
    RECT picture = PictureRect();
    int width = picture.right - picture.left, height = picture.bottom - picture.top;
    HBRUSH backdrop = static_cast<HBRUSH>(GetStockObject(DKGRAY_BRUSH));
    // The backdrop around the picture, and all of it until the first frame is in.
    bool havePicture = shown_.n >= 0 && width > 0 && height > 0 && shown_.filtered.width == width_;
    RECT bands[4] = {{area.left, area.top, area.right, picture.top},
                     {area.left, picture.bottom, area.right, area.bottom},
                     {area.left, picture.top, picture.left, picture.bottom},
                     {picture.right, picture.top, area.right, picture.bottom}};
    if (!havePicture)
        FillRect(dc, &area, backdrop);
    else
        for (const RECT& band : bands)
            FillRect(dc, &band, backdrop);

    if (havePicture) {
        // Each window pixel shows the clip pixel it falls in; rows top-down, blue first.
        std::vector<int32_t> column(static_cast<size_t>(width));
        for (int x = 0; x < width; ++x)
            column[size_t(x)] = int32_t(int64_t(x) * width_ / width);
        int divider = -1;
        if (split_)
            divider = int((int64_t(splitColumn_) * width + width_ - 1) / width_);
        std::vector<uint32_t> pixels(size_t(width) * size_t(height));
        for (int y = 0; y < height; ++y) {
            int32_t clipY = int32_t(int64_t(y) * height_ / height);
            const uint32_t* filtered = shown_.filtered.Row(clipY);
            const uint32_t* original = shown_.original.width == width_ ? shown_.original.Row(clipY) : filtered;
            const uint32_t* whole = unfiltered_ ? original : filtered;
            uint32_t* out = &pixels[size_t(y) * size_t(width)];
            for (int x = 0; x < width; ++x) {
                int32_t clipX = column[size_t(x)];
                uint32_t p = split_ ? (clipX < splitColumn_ ? original[clipX] : filtered[clipX]) : whole[clipX];
                out[x] = (p & 0xFF00FF00u) | (p >> 16 & 0xFF) | (p & 0xFF) << 16;
            }
            if (divider >= 0 && divider < width)
                out[divider] = 0xFFFFFFFFu;
        }
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        SetDIBitsToDevice(dc, picture.left, picture.top, DWORD(width), DWORD(height), 0, 0, 0, UINT(height),
                          pixels.data(), &info, DIB_RGB_COLORS);
    }
    EndPaint(window_, &paint);
}

void ViewerWindow::OnKey(UINT key)
{
    switch (key) {
    case VK_SPACE: Play(!playing_); break;
    case VK_LEFT: Play(false); Go(std::max(current_ - 1, 0)); break;
    case VK_RIGHT: Play(false); Go(std::min(current_ + 1, frameCount_ - 1)); break;
    case VK_HOME: Play(false); Go(0); break;
    case VK_END: Play(false); Go(frameCount_ - 1); break;
    case 'S': OpenSettings(); break;
    case 'U': ToggleUnfiltered(); break;
    case 'D': ToggleSplit(); break;
    case 'P': SaveFrame(); break;
    case 'C': SaveSettings(); break;
    }
}

void ViewerWindow::OnCommand(int id)
{
    switch (id) {
    case kViewerPlay: Play(!playing_); break;
    case kViewerSettings: OpenSettings(); break;
    case kViewerUnfiltered: ToggleUnfiltered(); break;
    case kViewerSplit: ToggleSplit(); break;
    case kViewerSaveFrame: SaveFrame(); break;
    case kViewerSaveSettings: SaveSettings(); break;
    }
    SetFocus(window_);  // the keys go on working after a click
}

void ViewerWindow::Go(int32_t n)
{
    current_ = n;
    if (SendMessageW(trackbar_, TBM_GETPOS, 0, 0) != n)
        SendMessageW(trackbar_, TBM_SETPOS, TRUE, n);
    renderer_.Request(n);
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
    if (playing_) {
        DWORD now = GetTickCount();
        shownTimes_.push_back(now);
        shownTimes_.erase(shownTimes_.begin(), std::find_if(shownTimes_.begin(), shownTimes_.end(),
                                                            [now](DWORD t) { return now - t < 1000; }));
    }
    RECT area = PictureArea();
    InvalidateRect(window_, &area, FALSE);
    ShowStatus();
}

// Playing follows the clock: the frame due now is asked for, and those the
// renderer had no time for are dropped instead of showing late.
void ViewerWindow::OnPlayTick()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    double seconds = double(now.QuadPart - playStart_.QuadPart) / double(ticksPerSecond_.QuadPart);
    int64_t due = playFrom_ + int64_t(seconds * fps_);
    if (due >= frameCount_ - 1) {
        Play(false);
        due = frameCount_ - 1;
    }
    if (due != current_)
        Go(int32_t(due));
}

void ViewerWindow::Play(bool play)
{
    if (play == playing_ || (play && inSetup_))
        return;
    playing_ = play;
    SetWindowTextW(buttons_[0], play ? L"Pause" : L"Play");
    if (play) {
        // From the start again once the end is reached.
        playFrom_ = current_ >= frameCount_ - 1 ? 0 : current_;
        QueryPerformanceCounter(&playStart_);
        shownTimes_.clear();
        Go(playFrom_);
        UINT period = std::max<UINT>(USER_TIMER_MINIMUM, std::min<UINT>(250, UINT(250.0 / fps_)));
        SetTimer(window_, kPlayTimer, period, nullptr);
    } else {
        KillTimer(window_, kPlayTimer);
    }
    ShowStatus();
}

// Setup as the editor runs it: the filter's own dialog, owned by the window in
// front (this one), while the renderer waits between frames. Whatever the
// dialog wrote into the block stays there, OK or Cancel, and the frame is
// rendered again with it.
void ViewerWindow::OpenSettings()
{
    if (inSetup_)
        return;
    Play(false);
    inSetup_ = true;
    renderer_.Hold();
    SetForegroundWindow(window_);
    bool confirmed = false;
    std::string error;
    bool ran = session_.SetupAgain(&confirmed, &error);
    description_ = session_.DescribeFilter();
    renderer_.Release();
    inSetup_ = false;
    note_ = ran ? (confirmed ? "settings confirmed" : "settings dialog cancelled; the block keeps what it wrote")
                : error;
    if (closeAfterSetup_) {
        DestroyWindow(window_);
        return;
    }
    SetFocus(window_);
    shown_.n = -1;  // the frame on screen was made with the old block
    Go(current_);
    ShowStatus();
}

void ViewerWindow::ToggleUnfiltered()
{
    unfiltered_ = !unfiltered_;
    split_ = false;
    SetWindowTextW(buttons_[2], unfiltered_ ? L"Filtered" : L"Unfiltered");
    RECT area = PictureArea();
    InvalidateRect(window_, &area, FALSE);
    ShowStatus();
}

void ViewerWindow::ToggleSplit()
{
    split_ = !split_;
    if (split_) {
        unfiltered_ = false;
        SetWindowTextW(buttons_[2], L"Unfiltered");
    }
    RECT area = PictureArea();
    InvalidateRect(window_, &area, FALSE);
    ShowStatus();
}

void ViewerWindow::MoveDivider(int x)
{
    RECT picture = PictureRect();
    int width = picture.right - picture.left;
    if (width <= 0)
        return;
    int64_t column = (int64_t(x - picture.left) * width_ + width / 2) / width;
    splitColumn_ = int32_t(std::min<int64_t>(std::max<int64_t>(column, 0), width_));
    RECT area = PictureArea();
    InvalidateRect(window_, &area, FALSE);
}

void ViewerWindow::Compose(Image* out) const
{
    *out = unfiltered_ ? shown_.original : shown_.filtered;
    if (!split_ || shown_.original.width != width_)
        return;
    for (int32_t y = 0; y < height_; ++y)
        std::copy(shown_.original.Row(y), shown_.original.Row(y) + splitColumn_, out->Row(y));
}

// Beside the output folder if one was given, else in the current folder; never
// over a file that is there.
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
    std::string name = Printf("%s-%04ld%s", FileStem(options_.filterPath).c_str(), long(shown_.n),
                              split_ ? "-split" : unfiltered_ ? "-unfiltered" : "");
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
void ViewerWindow::SaveSettings()
{
    std::string line;
    for (const Setting& setting : session_.BlockSettings())
        line += (line.empty() ? "--set " : " --set ") + setting.name + "=" + setting.value;
    if (line.empty())
        line = "(the block's values are not known for this filter)";
    PrintOut(line);
    note_ = line;
    ShowStatus();
}

std::string ViewerWindow::StatusText() const
{
    wchar_t text[1024];
    int length = status_ ? GetWindowTextW(status_, text, 1024) : 0;
    return Narrow(std::wstring(text, size_t(length)));
}

void ViewerWindow::ShowStatus()
{
    if (!status_)
        return;
    int32_t n = shown_.n >= 0 ? shown_.n : current_;
    std::string text = Printf("frame %ld of %ld   %s   %s fps", long(n), long(frameCount_), TimeText(n, fps_).c_str(),
                              RateText(fps_).c_str());
    if (playing_ && shownTimes_.size() > 1 && shownTimes_.back() != shownTimes_.front())
        text += Printf(", playing at %.1f", (shownTimes_.size() - 1) * 1000.0 / (shownTimes_.back() - shownTimes_.front()));
    text += "   " + description_;
    if (split_)
        text += "   split: unfiltered | filtered";
    else if (unfiltered_)
        text += "   unfiltered";
    if (!shown_.error.empty())
        text += "   " + shown_.error;
    if (!note_.empty())
        text += "   " + note_;
    SetWindowTextW(status_, Widen(text).c_str());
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

int RunViewer(RenderSession& session, const PreviewOptions& options)
{
    ViewerWindow viewer(session, options);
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
