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
    // Registering the same class name twice in a process fails, so a later viewer uses the class
    // the first one registered.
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
    Apply(play_.Go(0));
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
    // Messages that come before WM_NCCREATE, such as the first WM_GETMINMAXINFO, find no viewer
    // yet and get the default handling.
    if (!viewer)
        return DefWindowProcW(window, message, wParam, lParam);
    // The last message a window gets: the viewer is unhooked here, so that nothing reaches it
    // through a dead handle.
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
        Apply(KeyCommand(UINT(wParam), (lParam & (1 << 30)) != 0, Input()));
        return 0;
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED) {
            Apply(ButtonCommand(LOWORD(wParam), Input()));
            SetFocus(window_);  // the keys go on working after a click
        }
        return 0;
    case WM_NOTIFY:
        return OnNotify(reinterpret_cast<NMHDR*>(lParam));
    case WM_HSCROLL:
        if (reinterpret_cast<HWND>(lParam) == trackbar_)
            Apply(ViewerCommand{ViewerAction::GoTo, int32_t(SendMessageW(trackbar_, TBM_GETPOS, 0, 0))});
        return 0;
    case WM_TIMER:
        if (wParam == kPlayTimer)
            Apply(play_.Tick());
        return 0;
    case kFrameDoneMessage:
        OnFrameDone();
        return 0;
    case kRendererHeldMessage:
        if (renderer_.Held() && setup_.Opening())
            RunSetup();
        return 0;
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
        OnMouse(message, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    case WM_LBUTTONUP:
        if (drag_.kind != Drag::None)
            ReleaseCapture();
        return 0;
    case WM_CAPTURECHANGED:
        drag_.kind = Drag::None;
        return 0;
    case WM_SETCURSOR: {
        // The west-east arrows on what moves the divider, the hand on a picture to pan.
        if (LOWORD(lParam) != HTCLIENT)
            break;
        POINT at;
        GetCursorPos(&at);
        ScreenToClient(window_, &at);
        Drag grabbed = GrabAt(layout_, Client(), at);
        if (grabbed == Drag::None)
            break;
        SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(grabbed == Drag::Divider ? 32644 : 32649)));
        return TRUE;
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

RECT ViewerWindow::Client() const
{
    RECT client = {0, 0, 0, 0};
    GetClientRect(window_, &client);
    return client;
}

InputState ViewerWindow::Input() const
{
    InputState state;
    state.second = play_.Second();
    state.lastFrame = play_.frameCount - 1;
    state.dragging = drag_.kind;
    state.zoom = layout_.view.zoom;
    return state;
}

// ---- applying what the rooms decide ----

void ViewerWindow::Apply(const ViewerCommand& command)
{
    const int32_t shown = shown_.n;
    const bool busy = setup_.Busy();
    switch (command.action) {
    case ViewerAction::None: break;
    case ViewerAction::TogglePlay: Apply(play_.Shuttle(Playing() ? 0 : 1, shown, busy)); break;
    case ViewerAction::ShuttleBackward: Apply(play_.Shuttle(ShuttleBackward(play_.clock.speed), shown, busy)); break;
    case ViewerAction::Pause: Apply(play_.Shuttle(0, shown, busy)); break;
    case ViewerAction::ShuttleForward: Apply(play_.Shuttle(ShuttleForward(play_.clock.speed), shown, busy)); break;
    case ViewerAction::Step: Apply(play_.Step(command.value, shown, busy)); break;
    case ViewerAction::GoTo: Apply(play_.GoTo(command.value, shown, busy)); break;
    case ViewerAction::ToggleLoop: Apply(play_.ToggleLoop(shown)); break;
    case ViewerAction::Settings: OpenSettings(); break;
    case ViewerAction::ToggleUnfiltered:
        layout_.ToggleUnfiltered();
        ViewChanged();
        break;
    case ViewerAction::ToggleSplit:
        layout_.ToggleSplit();
        ViewChanged();
        break;
    case ViewerAction::Zoom:
        layout_.SetZoom(Client(), command.value);
        ViewChanged();
        break;
    case ViewerAction::SaveFrame: SaveFrame(); break;
    case ViewerAction::CopySettings: CopySettings(); break;
    case ViewerAction::UndoDrag:
        drag_.Undo(&layout_);
        ReleaseCapture();
        drag_.kind = Drag::None;
        InvalidatePicture();
        break;
    case ViewerAction::Quit: Close(); break;
    }
}

void ViewerWindow::Apply(const PlayOrder& order)
{
    session_.SetPlayStep(play_.clock.speed);
    if (order.discard)
        renderer_.Discard();
    if (order.stopTimer)
        KillTimer(window_, kPlayTimer);
    if (order.startTimer)
        SetTimer(window_, kPlayTimer, play_.TickPeriod(play_.clock.speed), nullptr);
    if (order.go >= 0) {
        if (SendMessageW(trackbar_, TBM_GETPOS, 0, 0) != order.go)
            SendMessageW(trackbar_, TBM_SETPOS, TRUE, order.go);
        renderer_.Request(order.go);
    }
    if (order.changed) {
        ShowButtons();
        ShowStatus();
    }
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
    std::string told = status_.Tell(shown_);
    if (!told.empty())
        PrintError("preview: " + told);
    InvalidatePicture();
    Apply(play_.Shown(shown_.n, GetTickCount(), setup_.Busy()));
    ShowStatus();
}

void ViewerWindow::OnMouse(UINT message, POINT at)
{
    if (message == WM_LBUTTONDOWN) {
        SetFocus(window_);
        Drag grabbed = GrabAt(layout_, Client(), at);
        if (grabbed == Drag::None)
            return;
        drag_.Begin(grabbed, layout_, at);
        SetCapture(window_);
    }
    if (drag_.kind == Drag::Divider) {
        if (layout_.MoveDivider(Client(), at.x))
            InvalidatePicture();
    } else if (drag_.kind == Drag::Pan && message == WM_MOUSEMOVE) {
        drag_.Follow(Client(), at, &layout_);
        InvalidatePicture();
    }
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
        text = status_.Tip();
    } else if (const ViewerKey* key = KeyOfButton(id)) {
        text = std::string(key->keys) + ": " + key->does;
    }
    tipText_ = Widen(text);
    request->lpszText = &tipText_[0];
    request->hinst = nullptr;
    return 0;
}

// Setup as the editor runs it, the renderer held between frames meanwhile.
// OK keeps the block the dialog leaves, Cancel has the session put back the
// one before. Either way the same frame is shown again, rendered with the
// block now, and play that was on goes on from it.
void ViewerWindow::OpenSettings()
{
    if (!setup_.Ask(play_.clock.speed))
        return;
    Apply(play_.Shuttle(0, shown_.n, false));
    status_.note = setup_.Note();
    ShowStatus();
    renderer_.Pause();
}

void ViewerWindow::RunSetup()
{
    status_.note = setup_.Note();
    ShowStatus();
    SetForegroundWindow(window_);
    bool confirmed = false;
    std::string error;
    bool ran = session_.SetupAgain(&confirmed, &error);
    status_.description = session_.DescribeFilter();
    status_.holdPeriod = session_.HoldPeriod();
    renderer_.Release();
    bool closing = false;
    int speed = setup_.Ended(&closing);
    status_.note = SetupOutcomeNote(ran, confirmed, error);
    if (closing) {
        DestroyWindow(window_);
        return;
    }
    SetFocus(window_);
    Apply(play_.Go(play_.current));
    play_.ResumeAfterSetup(speed);
    ShowStatus();
}

// Beside the output folder if one was given, else in the current folder.
void ViewerWindow::SaveFrame()
{
    if (shown_.n < 0)
        return;
    SaveTarget target{options_.outDir.empty() ? "." : options_.outDir, options_.filterPath, status_.firstNumber,
                      play_.frameCount};
    SaveOutcome saved = SaveShown(shown_, layout_, target);
    if (!saved.path.empty()) {
        status_.savedFrame = saved.path;
        PrintOut(saved.note);
    } else if (saved.refused) {
        PrintError(Printf("preview: frame %lld %s", (long long)(status_.firstNumber + int64_t(shown_.n)),
                          saved.note.c_str()));
    }
    status_.note = saved.note;
    ShowStatus();
}

// The --set options that make a command-line run render what is shown.
void ViewerWindow::CopySettings()
{
    std::string line = SettingsLine(session_.BlockSettings());
    if (line.empty()) {
        status_.note = "the block's values are not known for this filter";
    } else {
        PrintOut(line);
        bool copied = CopyToClipboard(window_, Widen(line));
        status_.note = line + (copied ? "   (copied)" : "   (the clipboard could not be had)");
    }
    ShowStatus();
}

// ---- what the window shows ----

void ViewerWindow::MakeControls()
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    trackbar_ = CreateWindowExW(0, TRACKBAR_CLASSW, L"", WS_CHILD | WS_VISIBLE | TBS_HORZ | TBS_NOTICKS, 0, 0, 0, 0,
                                window_, reinterpret_cast<HMENU>(INT_PTR(kViewerTrackbar)), instance, nullptr);
    SendMessageW(trackbar_, TBM_SETRANGEMIN, FALSE, 0);
    SendMessageW(trackbar_, TBM_SETRANGEMAX, TRUE, play_.frameCount - 1);
    SendMessageW(trackbar_, TBM_SETPAGESIZE, 0, std::max<LPARAM>(1, LPARAM(play_.fps + 0.5)));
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
        bool toggle = id == kViewerLoop || id == kViewerUnfiltered || id == kViewerSplit;
        DWORD style = WS_CHILD | WS_VISIBLE | (toggle ? BS_CHECKBOX | BS_PUSHLIKE : BS_PUSHBUTTON);
        HWND made = CreateWindowExW(0, L"BUTTON", L"", style, 0, 0, 0, 0, window_,
                                    reinterpret_cast<HMENU>(INT_PTR(id)), instance, nullptr);
        SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(GuiFont()), FALSE);
        addTip(made);
    }
    // SS_NOTIFY: the lines take the mouse, for their tooltip.
    for (int line = 0; line < kViewerStatusLines; ++line) {
        DWORD ellipsis = line == kViewerStatusLines - 1 ? SS_PATHELLIPSIS : SS_ENDELLIPSIS;
        DWORD style = WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_NOTIFY | ellipsis;
        statusControls_[line] = CreateWindowExW(0, L"STATIC", L"", style, 0, 0, 0, 0, window_,
                                                reinterpret_cast<HMENU>(INT_PTR(kViewerStatus + line)), instance,
                                                nullptr);
        SendMessageW(statusControls_[line], WM_SETFONT, reinterpret_cast<WPARAM>(GuiFont()), FALSE);
        addTip(statusControls_[line]);
    }
    ShowButtons();
    ShowStatus();
}

void ViewerWindow::Layout()
{
    // Each control painted afresh where it lands: copied bits would carry
    // along what another control left at its old place.
    auto place = [](HWND control, const RECT& at) {
        SetWindowPos(control, nullptr, at.left, at.top, at.right - at.left, at.bottom - at.top,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
    };
    RECT client = Client();
    ViewerLayout::ControlPlaces places = layout_.Controls(client);
    place(trackbar_, places.trackbar);
    for (size_t i = 0; i < places.buttons.size(); ++i)
        place(GetDlgItem(window_, kButtonRow[i]), places.buttons[i]);
    for (int line = 0; line < kViewerStatusLines; ++line)
        place(statusControls_[line], places.lines[line]);
    ClampPan(layout_.Area(client), &layout_.view);
    AskForFit();
    // The whole client area: what lay under a larger picture before is painted over too.
    InvalidateRect(window_, nullptr, FALSE);
}

void ViewerWindow::Paint()
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window_, &paint);
    RECT client = Client();
    RECT controls = {client.left, layout_.Area(client).bottom, client.right, client.bottom};
    FillRect(dc, &controls, GetSysColorBrush(COLOR_BTNFACE));
    PaintPictureArea(dc, client, layout_, shown_);
    EndPaint(window_, &paint);
}

void ViewerWindow::ViewChanged()
{
    AskForFit();
    ShowButtons();
    InvalidatePicture();
    ShowStatus();
}

void ViewerWindow::AskForFit()
{
    ViewerLayout::FitRequest fit = layout_.Fit(Client(), shown_);
    renderer_.SetFit(fit.width, fit.height, fit.filtered, fit.original);
    if (fit.stale && !Playing() && !setup_.Busy())
        renderer_.Request(play_.current);
}

void ViewerWindow::InvalidatePicture()
{
    RECT area = layout_.Area(Client());
    InvalidateRect(window_, &area, FALSE);
}

void ViewerWindow::ShowButtons()
{
    for (int id : kButtonRow) {
        HWND button = GetDlgItem(window_, id);
        std::wstring text = Widen(ButtonText(id, Playing(), layout_.view.zoom));
        wchar_t now[64];
        if (GetWindowTextW(button, now, 64) == 0 || text != now)
            SetWindowTextW(button, text.c_str());
    }
    bool on[] = {play_.clock.loop, layout_.unfiltered, layout_.split};
    int toggles[] = {kViewerLoop, kViewerUnfiltered, kViewerSplit};
    for (int i = 0; i < 3; ++i)
        SendMessageW(GetDlgItem(window_, toggles[i]), BM_SETCHECK, on[i] ? BST_CHECKED : BST_UNCHECKED, 0);
}

// Three lines: where play is and what is shown; the block's values; what
// went wrong or what the last action did.
void ViewerWindow::ShowStatus()
{
    if (!statusControls_[0])
        return;
    PlaceFacts place;
    place.n = shown_.n >= 0 ? shown_.n : play_.current;
    place.firstNumber = status_.firstNumber;
    place.frameCount = play_.frameCount;
    place.holdPeriod = status_.holdPeriod;
    place.fps = play_.fps;
    place.speed = play_.clock.speed;
    place.shownPerSecond = play_.shownRate.PerSecond();
    place.split = layout_.split;
    place.unfiltered = layout_.unfiltered;
    std::string lines[kViewerStatusLines];
    status_.Compose(place, shown_.error, lines);
    for (int line = 0; line < kViewerStatusLines; ++line)
        if (lines[line] != status_.lines[line]) {
            status_.lines[line] = lines[line];
            SetWindowTextW(statusControls_[line], Widen(lines[line]).c_str());
        }
}

// Not while setup's dialog is open: the dialog is the window's, and ends first.
void ViewerWindow::Close()
{
    if (setup_.MayClose())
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
