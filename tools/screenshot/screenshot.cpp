// Photographs a library's dialogs as they appear under Wine:
//
//     screenshot.exe about Lindqvar.prm about-lindqvar.png
//     screenshot.exe settings Lindqvar.prm settings-lindqvar.png
//     screenshot.exe viewer Lindqvar.prm viewer.png
//     screenshot.exe split Lindqvar.prm viewer-split.png
//     screenshot.exe fit Lindqvar.prm viewer-fit.png
//
// loads the library from beside this program, opens the dialog modally, waits
// until it is drawn, saves its window (frame and caption included) as a PNG
// and closes it with Cancel. A new picture is a row of kShots: a function that
// runs a modal dialog (or the viewer) and returns when it has ended, and the
// timer that photographs it once it shows what it should.
#include <windows.h>

#include <commctrl.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "stb_image_write.h"  // the preview's library has it built

#include "../../plugin/resource_ids.h"
#include "../../tests/testhost/fake_host.h"
#include "render_session.h"
#include "builtin_clip.h"
#include "options.h"
#include "viewer_window.h"

namespace {

const UINT kCheckMilliseconds = 300;
const int kGiveUpChecks = 30;

const char* outputPath;
int checks;
bool saved;

// The About box's own procedure is not exported; this one shows the template
// the same way: nothing to set up, OK and Cancel end it.
INT_PTR CALLBACK PictureDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG)
        return TRUE;
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

INT_PTR OpenAboutBox(HMODULE library)
{
    return DialogBoxParamW(library, MAKEINTRESOURCEW(IDD_ABOUT), nullptr, PictureDlgProc, 0);
}

// The settings dialog through setup, as the editor opens it for a new use of
// the filter: the block made with the defaults, the clip at 30 fps (600/20).
INT_PTR OpenSettings(HMODULE library)
{
    INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_UPDOWN_CLASS};
    InitCommonControlsEx(&classes);  // the editor registers the up-down class
    auto xFilter = reinterpret_cast<XFilterFn>(reinterpret_cast<void*>(GetProcAddress(library, "xFilter")));
    FakeHost host;
    return xFilter(SelectorSetup, host.Record());
}

bool SaveWindowPng(HWND window, const char* path)
{
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    GdiFlush();
    RECT frame;
    GetWindowRect(window, &frame);
    int width = frame.right - frame.left, height = frame.bottom - frame.top;

    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    // What the screen shows where the window stands: Xvfb has nothing else on it.
    BOOL copied = BitBlt(memory, 0, 0, width, height, screen, frame.left, frame.top, SRCCOPY);
    GdiFlush();

    std::vector<unsigned char> rgb(size_t(width) * height * 3);
    const unsigned char* bgra = static_cast<const unsigned char*>(bits);
    for (size_t i = 0; i < size_t(width) * height; ++i) {
        rgb[3 * i + 0] = bgra[4 * i + 2];
        rgb[3 * i + 1] = bgra[4 * i + 1];
        rgb[3 * i + 2] = bgra[4 * i + 0];
    }
    bool written = copied && stbi_write_png(path, width, height, 3, rgb.data(), width * 3);

    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return written;
}

BOOL CALLBACK RememberShownDialog(HWND window, LPARAM found)
{
    char className[16];
    GetClassNameA(window, className, sizeof className);
    if (strcmp(className, "#32770") == 0 && IsWindowVisible(window) && IsWindowEnabled(window)) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

// Runs inside the dialog's modal loop: the enabled dialog is the innermost one.
void CALLBACK CaptureWhenShown(HWND, UINT, UINT_PTR timer, DWORD)
{
    HWND dialog = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), RememberShownDialog, reinterpret_cast<LPARAM>(&dialog));
    if (!dialog) {
        if (++checks == kGiveUpChecks)
            PostQuitMessage(1);
        return;
    }
    KillTimer(nullptr, timer);
    saved = SaveWindowPng(dialog, outputPath);
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}


std::string BesideProgram(const char* fileName);

// The viewer on the built-in clip through Lindqvar, with a trail long and
// strong enough to see at a glance: playing, paused in split view, or paused
// on a 1920x1080 clip fitted (averaged down) to a window smaller than it.
enum class ViewerShot { Playing, Split, Fitted };
ViewerWindow* viewerShown;
bool viewerSplit;
const int32_t kSplitFrame = 22;

INT_PTR RunViewerShot(ViewerShot shot)
{
    bool split = shot != ViewerShot::Playing;
    PreviewOptions options;
    std::string error;
    std::vector<std::string> args = {BesideProgram("Lindqvar.prm"), "--view", "--set", "interval=3", "--set",
                                     "count=5", "--set", "startLevel=35", "--set", "endLevel=10"};
    if (shot == ViewerShot::Fitted)
        args.insert(args.end(), {"--size", "1920x1080"});
    if (!ParseOptions(args, &options, &error))
        return -1;
    BuiltinClip clip(options.width, options.height, 32, false);
    RenderSession session;
    bool cancelled = false;
    if (!session.Open(clip, options, &error, &cancelled))
        return -1;
    ViewerWindow viewer(session, options);
    if (!viewer.Open(&error))
        return -1;
    viewerShown = &viewer;
    viewerSplit = split;
    if (split) {
        HWND trackbar = GetDlgItem(viewer.Handle(), kViewerTrackbar);
        SendMessageW(trackbar, TBM_SETPOS, TRUE, kSplitFrame);
        SendMessageW(viewer.Handle(), WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, kSplitFrame),
                     reinterpret_cast<LPARAM>(trackbar));
        if (shot == ViewerShot::Split)
            PostMessageW(viewer.Handle(), WM_KEYDOWN, 'D', 1);
    } else {
        PostMessageW(viewer.Handle(), WM_KEYDOWN, VK_SPACE, 1);
    }
    viewer.RunUntilClosed();
    viewerShown = nullptr;
    return 0;
}

INT_PTR OpenViewer(HMODULE) { return RunViewerShot(ViewerShot::Playing); }
INT_PTR OpenSplitViewer(HMODULE) { return RunViewerShot(ViewerShot::Split); }
INT_PTR OpenFittedViewer(HMODULE) { return RunViewerShot(ViewerShot::Fitted); }

// Mid-play, once the shapes have moved far enough for the whole trail to
// show; in split view, once the paused frame is in.
void CALLBACK CaptureViewer(HWND, UINT, UINT_PTR timer, DWORD)
{
    bool ready = viewerShown && (viewerSplit ? viewerShown->Settled() && viewerShown->ShownFrame() == kSplitFrame
                                             : viewerShown->Playing() && viewerShown->ShownFrame() >= 14);
    if (!ready) {
        if (++checks == kGiveUpChecks && viewerShown)
            PostMessageW(viewerShown->Handle(), WM_CLOSE, 0, 0);
        return;
    }
    KillTimer(nullptr, timer);
    saved = SaveWindowPng(viewerShown->Handle(), outputPath);
    PostMessageW(viewerShown->Handle(), WM_CLOSE, 0, 0);
}

struct Shot {
    const char* name;
    INT_PTR (*open)(HMODULE library);
    TIMERPROC capture;
};

const Shot kShots[] = {
    {"about", OpenAboutBox, CaptureWhenShown},
    {"settings", OpenSettings, CaptureWhenShown},
    {"viewer", OpenViewer, CaptureViewer},
    {"split", OpenSplitViewer, CaptureViewer},
    {"fit", OpenFittedViewer, CaptureViewer},
};

std::string BesideProgram(const char* fileName)
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    return folder.substr(0, folder.find_last_of("\\/") + 1) + fileName;
}

}  // namespace

int main(int argc, char** argv)
{
    const Shot* shot = nullptr;
    for (const Shot& candidate : kShots)
        if (argc == 4 && strcmp(argv[1], candidate.name) == 0)
            shot = &candidate;
    if (!shot) {
        fprintf(stderr, "usage: screenshot {");
        for (const Shot& candidate : kShots)
            fprintf(stderr, "%s%s", &candidate == kShots ? "" : "|", candidate.name);
        fprintf(stderr, "} LIBRARY.prm OUT.png\n");
        return 2;
    }
    HMODULE library = LoadLibraryA(BesideProgram(argv[2]).c_str());
    if (!library) {
        fprintf(stderr, "screenshot: cannot load %s\n", argv[2]);
        return 1;
    }
    outputPath = argv[3];
    SetTimer(nullptr, 0, kCheckMilliseconds, shot->capture);
    INT_PTR ended = shot->open(library);
    FreeLibrary(library);
    if (!saved) {
        fprintf(stderr, "screenshot: no picture of %s in %s (dialog ended with %d)\n", shot->name, argv[2], int(ended));
        return 1;
    }
    return 0;
}
