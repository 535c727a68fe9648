#include "viewer_window.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>

#include "text.h"
#include "viewer_parts.h"

namespace {

const wchar_t kClassName[] = L"PreviewViewer";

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

ViewerWindow::ViewerWindow(RenderSession& session, const PreviewOptions& options, int32_t firstNumber)
    : session_(session), options_(options), renderer_(session)
{
    status_.firstNumber = firstNumber;
}

ViewerWindow::~ViewerWindow()
{
    if (window_)
        DestroyWindow(window_);
    renderer_.Stop();
}

bool ViewerWindow::Open(std::string* error)
{
    play_.frameCount = session_.FrameCount();
    if (play_.frameCount <= 0) {
        *error = "the viewer needs a clip whose number of frames is known";
        return false;
    }
    // Not from the first frame, which may be one that cannot be read.
    layout_.view.clipWidth = session_.Width();
    layout_.view.clipHeight = session_.Height();
    layout_.splitColumn = layout_.view.clipWidth / 2;
    play_.fps = double(options_.rate.timeScale) / options_.rate.frameDuration;
    // Loop on for clips shorter than ten seconds: frames x duration < 10 x time scale.
    play_.clock.loop = int64_t(play_.frameCount) * options_.rate.frameDuration < int64_t(10) * options_.rate.timeScale;
    status_.description = session_.DescribeFilter();
    status_.holdPeriod = session_.HoldPeriod();
    QueryPerformanceFrequency(&play_.ticksPerSecond);

    INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_BAR_CLASSES | ICC_UPDOWN_CLASS};
    InitCommonControlsEx(&classes);
    if (!RegisterViewerClass()) {
        *error = "the viewer's window class could not be registered: " + SystemMessage(GetLastError());
        return false;
    }
    MeasureControls(&layout_.metrics);

    // The picture at the clip's own size when the screen has room, else scaled down to fit it.
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    RECT frame = {0, 0, 0, 0};
    AdjustWindowRect(&frame, style, FALSE);
    int roomWidth = (work.right - work.left) - (frame.right - frame.left);
    int roomHeight = (work.bottom - work.top) - (frame.bottom - frame.top) - layout_.metrics.controlsHeight;
    int pictureWidth = layout_.view.clipWidth, pictureHeight = layout_.view.clipHeight;
    if (pictureWidth > roomWidth || pictureHeight > roomHeight) {
        if (int64_t(roomWidth) * layout_.view.clipHeight <= int64_t(roomHeight) * layout_.view.clipWidth) {
            pictureWidth = roomWidth;
            pictureHeight = int(int64_t(roomWidth) * layout_.view.clipHeight / layout_.view.clipWidth);
        } else {
            pictureHeight = roomHeight;
            pictureWidth = int(int64_t(roomHeight) * layout_.view.clipWidth / layout_.view.clipHeight);
        }
    }
    pictureWidth = std::max(pictureWidth, layout_.metrics.rowWidth);
    pictureHeight = std::max(pictureHeight, kMinPictureHeight);
    RECT size = {0, 0, pictureWidth, pictureHeight + layout_.metrics.controlsHeight};
    AdjustWindowRect(&size, style, FALSE);

    std::wstring title = Widen(status_.description.substr(0, status_.description.find(':')) + " - preview");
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
    return !renderer_.Busy() && !setup_.pending && shown_.n == play_.current;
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
        RECT size = {0, 0, layout_.metrics.rowWidth, kMinPictureHeight + layout_.metrics.controlsHeight};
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
            if (n != play_.current)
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
        if (setup_.pending && renderer_.Held())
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
        if (drag_.kind != Drag::None)
            ReleaseCapture();
        return 0;
    case WM_CAPTURECHANGED:
        drag_.kind = Drag::None;
        return 0;
    case WM_SETCURSOR:
        if (OnSetCursor(LOWORD(lParam)))
            return TRUE;
        break;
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

// Not while setup's dialog is open: the dialog is the window's, and ends first.
void ViewerWindow::Close()
{
    if (setup_.open) {
        setup_.closeAfter = true;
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
    // Each cause was told on stderr as its frame was shown.
    return viewer.LostFrames() ? 1 : 0;
}
