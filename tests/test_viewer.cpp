// preview.exe --view, driven through its window's messages in this process:
// every frame it shows, on screen too, is the frame preview.exe writes for the
// same number; the filter's own dialog changes what it shows (OK) or leaves it
// as it was (Cancel), centred on the viewer, with rendering held meanwhile and
// the same frame after it; every pixel painted afresh at any size, and the
// status area whole; the trackbar, the keys, zoom and pan; the unfiltered and
// split views; the input's own numbers, saving and the clipboard; play, loop
// and shuttle; and closing leaves nothing behind.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../blend/blend_ids.h"
#include "builtin_clip.h"
#include "image_files.h"
#include "image_sequence.h"
#include "options.h"
#include "render_session.h"
#include "text.h"
#include "area_fit.h"
#include "play_clock.h"
#include "status_line.h"
#include "viewer_window.h"
#include "testhost/dialog_driver.h"
#include "testhost/footprint.h"
#include "testhost/plugin_library.h"
#include "testhost/stress.h"

namespace {

constexpr int32_t kWidth = 640, kHeight = 360, kFrames = 40;

// The built-in clip, counting how often each frame is read.
class CountingClip : public FrameSource {
public:
    explicit CountingClip(bool fields) : clip_(kWidth, kHeight, kFrames, fields) {}
    int32_t Width() const override { return clip_.Width(); }
    int32_t Height() const override { return clip_.Height(); }
    int32_t FrameCount() const override { return clip_.FrameCount(); }
    std::string Describe() const override { return clip_.Describe(); }
    bool Load(int32_t index, Image* image, std::string* error) override
    {
        ++loads[index];
        return clip_.Load(index, image, error);
    }
    std::map<int32_t, int> loads;

private:
    BuiltinClip clip_;
};

// A filter's options as preview.exe's command line gives them.
struct FilterRun {
    const char* filter;
    std::vector<std::string> args;  // after the filter, without --out
};

PreviewOptions OptionsFor(const FilterRun& setup)
{
    std::vector<std::string> args = {BesideProgram(setup.filter), "--size", "640x360", "--frames", "40", "--view"};
    args.insert(args.end(), setup.args.begin(), setup.args.end());
    PreviewOptions options;
    std::string error;
    EXPECT_TRUE(ParseOptions(args, &options, &error)) << error;
    return options;
}

// ---- waiting for the window ----

// Handles what has come, waiting for more, until done says so; false on giving
// up. With eachMessage, done is asked after every message, so that it sees
// each state the window passes through; else once all that came is handled.
bool PumpUntil(const std::function<bool()>& done, DWORD milliseconds = 30000, bool eachMessage = false)
{
    DWORD start = GetTickCount();
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
            if (eachMessage && done())
                return true;
        }
        if (done())
            return true;
        if (GetTickCount() - start > milliseconds)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// As PumpUntil, looking after every message.
bool WatchUntil(const std::function<bool()>& done, DWORD milliseconds = 30000)
{
    return PumpUntil(done, milliseconds, true);
}

void PumpFor(DWORD milliseconds)
{
    DWORD start = GetTickCount();
    PumpUntil([&] { return GetTickCount() - start >= milliseconds; });
}

// ---- preview.exe's file path, for what each frame must be ----

std::string TempFolder(const char* what)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    static int serial;
    return Narrow(temp) + Printf("viewer test %s %lu-%d", what, GetCurrentProcessId(), ++serial);
}

void RemoveFolder(const std::string& folder)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(Widen(folder + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do
            DeleteFileW(Widen(folder + "\\" + Narrow(found.cFileName)).c_str());
        while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(Widen(folder).c_str());
}

struct WindowSearch {
    DWORD process;
    HWND found;
};

BOOL CALLBACK FindViewerOf(HWND window, LPARAM context)
{
    auto* search = reinterpret_cast<WindowSearch*>(context);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t name[32];
    GetClassNameW(window, name, 32);
    if (process == search->process && std::wstring(name) == L"PreviewViewer")
        search->found = window;
    return search->found == nullptr;
}

// The viewer window of that process once it is there, else null; not another
// process's, which shares the Wine session.
HWND ViewerWindowOf(DWORD process)
{
    WindowSearch search = {process, nullptr};
    PumpUntil([&] {
        EnumWindows(FindViewerOf, reinterpret_cast<LPARAM>(&search));
        return search.found != nullptr;
    });
    return search.found;
}

// preview.exe with the filter and args, its exit code once it has ended;
// meanwhile is given its process ID.
DWORD RunPreviewExe(const char* filter, const std::vector<std::string>& args,
                    const std::function<void(DWORD)>& meanwhile = [](DWORD) {})
{
    std::wstring command = L"\"" + Widen(BesideProgram("preview.exe")) + L"\" \"" + Widen(BesideProgram(filter)) + L"\"";
    for (const std::string& arg : args)
        command += L" \"" + Widen(arg) + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &process)) {
        ADD_FAILURE() << "preview.exe did not start";
        return 0xDEAD;
    }
    meanwhile(process.dwProcessId);
    // Its setup's dialog may be owned by a window of this thread, which must answer meanwhile.
    PumpUntil([&] { return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0; }, 120000);
    DWORD exitCode = 0xDEAD;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return exitCode;
}

// The frames preview.exe writes for the setup, read back.
std::vector<Image> FilePathFrames(const FilterRun& setup)
{
    std::string folder = TempFolder("out");
    std::vector<std::string> args = {"--size", "640x360", "--frames", "40", "--out", folder};
    args.insert(args.end(), setup.args.begin(), setup.args.end());
    EXPECT_EQ(RunPreviewExe(setup.filter, args), 0u) << setup.filter;
    std::vector<Image> frames;
    for (int32_t n = 0; n < kFrames; ++n) {
        frames.emplace_back();
        std::string error;
        EXPECT_TRUE(ReadImage(folder + Printf("\\%04ld.png", long(n)), &frames.back(), &error)) << error;
    }
    RemoveFolder(folder);
    return frames;
}

// First differing pixel, or "" when the two are equal; rgbOnly leaves alpha out.
std::string Difference(const Image& got, const Image& expected, bool rgbOnly = false)
{
    if (got.width != expected.width || got.height != expected.height)
        return Printf("size %ldx%ld, expected %ldx%ld", long(got.width), long(got.height), long(expected.width),
                      long(expected.height));
    uint32_t mask = rgbOnly ? 0x00FFFFFFu : 0xFFFFFFFFu;
    for (int32_t y = 0; y < got.height; ++y)
        for (int32_t x = 0; x < got.width; ++x)
            if ((got.Row(y)[x] & mask) != (expected.Row(y)[x] & mask))
                return Printf("pixel %ld,%ld: %08lx, expected %08lx", long(x), long(y),
                              (unsigned long)(got.Row(y)[x] & mask), (unsigned long)(expected.Row(y)[x] & mask));
    return "";
}

// ---- the viewer, driven through messages ----

// Pixels of a rectangle of the window's client area, children and all, as
// the window holds them.
Image CaptureClient(HWND window, RECT part)
{
    Image image;
    image.Resize(part.right - part.left, part.bottom - part.top);
    if (image.width <= 0 || image.height <= 0)
        return image;
    POINT origin = {part.left, part.top};
    HDC screen = GetDC(window);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = image.width;
    info.bmiHeader.biHeight = -image.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, image.width, image.height, screen, origin.x, origin.y, SRCCOPY);
    GdiFlush();
    const uint32_t* bgr = static_cast<const uint32_t*>(bits);
    for (size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = (bgr[i] & 0x0000FF00u) | (bgr[i] >> 16 & 0xFF) | (bgr[i] & 0xFF) << 16;
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window, screen);
    return image;
}

// A session over a clip (the counting built-in one unless given) and a viewer
// window over it, open.
struct OpenViewer {
    PreviewOptions options;
    std::unique_ptr<FrameSource> source;
    CountingClip* clip = nullptr;
    RenderSession session;
    std::unique_ptr<ViewerWindow> viewer;

    explicit OpenViewer(const FilterRun& setup) : options(OptionsFor(setup))
    {
        auto counting = std::make_unique<CountingClip>(options.fields);
        clip = counting.get();
        source = std::move(counting);
        Start(0);
    }
    OpenViewer(PreviewOptions given, std::unique_ptr<FrameSource> from, int32_t firstNumber)
        : options(std::move(given)), source(std::move(from))
    {
        Start(firstNumber);
    }
    void Start(int32_t firstNumber)
    {
        // No tooltip over the window while the tests read it.
        SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);
        std::string error;
        bool cancelled = false;
        EXPECT_TRUE(session.Open(*source, options, &error, &cancelled)) << error;
        viewer = std::make_unique<ViewerWindow>(session, options, firstNumber);
        EXPECT_TRUE(viewer->Open(&error)) << error;
        EXPECT_TRUE(Settle()) << "the first frame did not come";
    }

    HWND Window() const { return viewer->Handle(); }
    HWND Control(int id) const { return GetDlgItem(Window(), id); }
    bool Settle() { return PumpUntil([&] { return viewer->Settled(); }); }
    bool Checked(int id) const { return SendMessageW(Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
    std::string Label(int id) const
    {
        wchar_t text[128];
        int length = GetWindowTextW(Control(id), text, 128);
        return Narrow(std::wstring(text, size_t(length)));
    }

    void Key(UINT key)
    {
        PostMessageW(Window(), WM_KEYDOWN, key, 1);
        PostMessageW(Window(), WM_KEYUP, key, 0xC0000001);
        EXPECT_TRUE(Settle()) << "key " << key;
    }
    void Click(int id)
    {
        SendMessageW(Control(id), BM_CLICK, 0, 0);
        EXPECT_TRUE(Settle()) << "button " << id;
    }
    // The thumb dragged to frame n, as the trackbar tells its owner.
    void Scrub(int32_t n)
    {
        SendMessageW(Control(kViewerTrackbar), TBM_SETPOS, TRUE, n);
        SendMessageW(Window(), WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, n),
                     reinterpret_cast<LPARAM>(Control(kViewerTrackbar)));
        EXPECT_TRUE(Settle()) << "scrubbing to " << n;
    }
    // A press, a move to the point and a release of the left button over the window.
    void Drag(POINT from, POINT to)
    {
        PostMessageW(Window(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(from.x, from.y));
        PostMessageW(Window(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM((from.x + to.x) / 2, (from.y + to.y) / 2));
        PostMessageW(Window(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(to.x, to.y));
        PostMessageW(Window(), WM_LBUTTONUP, 0, MAKELPARAM(to.x, to.y));
        PumpFor(50);
    }
    // The client area resized, and everything it asked for handled.
    void Resize(int width, int height)
    {
        RECT size = {0, 0, width, height};
        AdjustWindowRect(&size, GetWindowLongW(Window(), GWL_STYLE), FALSE);
        SetWindowPos(Window(), nullptr, 0, 0, size.right - size.left, size.bottom - size.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        EXPECT_TRUE(Settle());
        PumpFor(100);
    }
    // The picture as the window shows it, as much of it as is in view.
    Image OnScreen()
    {
        UpdateWindow(Window());
        RECT picture = viewer->PictureRect(), area = viewer->PictureArea(), visible;
        IntersectRect(&visible, &picture, &area);
        return CaptureClient(Window(), visible);
    }
    bool Close()
    {
        PostMessageW(Window(), WM_CLOSE, 0, 0);
        return PumpUntil([&] { return !viewer->IsOpen(); });
    }
};

Image ClipFrame(int32_t n, bool fields)
{
    Image image;
    image.Resize(kWidth, kHeight);
    RenderBuiltinFrame(image, n, fields);
    return image;
}

// ---- what it shows ----

TEST(ViewerPicture, ScrubbingShowsWhatTheFilePathRendersForThatFrame)
{
    // Back and forth, so that the trail's earlier frames are read again once
    // the smallest cache has let them go (frame 4 is among them).
    const int32_t order[] = {4, 39, 30, 21, 38, 26, 12, 4, 0, 17, 16};
    const FilterRun setups[] = {
        {"Lindqvar.prm", {"--cache", "16"}},
        {"Lindqvar.prm", {"--set", "interval=1", "--set", "count=6", "--fields", "--rate", "29.97"}},
        {"Oskeret.prm", {"--set", "interval=3", "--rate", "25"}},
    };
    for (const FilterRun& setup : setups) {
        std::string what = std::string(setup.filter) + " " + (setup.args.empty() ? "" : setup.args[1]);
        std::vector<Image> expected = FilePathFrames(setup);
        ASSERT_EQ(expected.size(), size_t(kFrames)) << what;
        OpenViewer open(setup);
        ViewerWindow& viewer = *open.viewer;
        RECT picture = viewer.PictureRect();
        ASSERT_EQ(picture.right - picture.left, kWidth) << what << ": the clip is not shown at its own size";
        ASSERT_EQ(picture.bottom - picture.top, kHeight) << what;
        for (int32_t n : order) {
            open.Scrub(n);
            ASSERT_EQ(viewer.ShownFrame(), n) << what;
            EXPECT_EQ(Difference(viewer.ShownFiltered(), expected[size_t(n)]), "") << what << ", frame " << n;
            EXPECT_EQ(Difference(open.OnScreen(), expected[size_t(n)], true), "") << what << ", frame " << n
                                                                                  << " on screen";
            // The built-in clip counts from 0.
            EXPECT_NE(viewer.StatusText().find(Printf("frame %ld of 0\u201339", long(n))), std::string::npos)
                << viewer.StatusText();
        }
        if (setup.args[1] == "16") {
            EXPECT_GE(open.clip->loads[4], 2) << "frame 4 was not read again once the cache had let it go";
        }
        EXPECT_TRUE(open.Close()) << what;
    }
}

TEST(ViewerPicture, KeysStepAndJump)
{
    // PageUp and PageDown go a second (30 frames) back or on, as far as the clip goes.
    struct {
        UINT key;
        int32_t expected;
    } const steps[] = {
        {VK_RIGHT, 11}, {VK_RIGHT, 12}, {VK_LEFT, 11}, {VK_END, 39}, {VK_RIGHT, 39},
        {VK_HOME, 0},   {VK_LEFT, 0},   {VK_RIGHT, 1}, {VK_NEXT, 31}, {VK_NEXT, 39},
        {VK_PRIOR, 9},  {VK_PRIOR, 0},  {VK_NEXT, 30},
    };
    FilterRun setup = {"Lindqvar.prm", {}};
    std::vector<Image> expected = FilePathFrames(setup);
    ASSERT_EQ(expected.size(), size_t(kFrames));
    OpenViewer open(setup);
    open.Scrub(10);
    for (const auto& step : steps) {
        open.Key(step.key);
        ASSERT_EQ(open.viewer->ShownFrame(), step.expected) << "key " << step.key;
        EXPECT_EQ(SendMessageW(open.Control(kViewerTrackbar), TBM_GETPOS, 0, 0), step.expected) << "key " << step.key;
        EXPECT_EQ(Difference(open.viewer->ShownFiltered(), expected[size_t(step.expected)]), "") << "key " << step.key;
    }
    EXPECT_TRUE(open.Close());
}

TEST(ViewerPicture, AClickOnTheTrackbarGoesToTheFrameUnderIt)
{
    // 40 frames over some 700 pixels: each frame has a stretch of about 18
    // pixels, wider than the thumb, so that a click off the thumb's centre
    // must still land where the thumb is then drawn under the pointer.
    const double fractions[] = {0.0, 0.1, 0.25, 0.5, 0.62, 0.75, 0.9, 1.0};
    OpenViewer open({"Lindqvar.prm", {}});
    HWND trackbar = open.Control(kViewerTrackbar);
    RECT channel, thumb, bar;
    SendMessageW(trackbar, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
    SendMessageW(trackbar, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
    GetClientRect(trackbar, &bar);
    int half = (thumb.right - thumb.left) / 2;
    double travel = channel.right - channel.left - 2 * half - 1, step = travel / (kFrames - 1);
    int y = (channel.top + channel.bottom) / 2;
    auto click = [&](int x) {
        PostMessageW(trackbar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        PostMessageW(trackbar, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
        EXPECT_TRUE(open.Settle());
    };
    for (double fraction : fractions) {
        int x = channel.left + half + int(fraction * travel + 0.5);
        click(x);
        int32_t shown = open.viewer->ShownFrame();
        EXPECT_NEAR(shown, fraction * (kFrames - 1), 0.5 + 1.0 / step) << "at " << fraction << " of the trackbar";
        EXPECT_EQ(SendMessageW(trackbar, TBM_GETPOS, 0, 0), shown);
        SendMessageW(trackbar, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
        EXPECT_LE(std::abs((thumb.left + thumb.right) / 2 - x), step / 2 + 1)
            << "at " << fraction << ": the thumb is not under the pointer";
    }
    // Past either end of the channel: the first or the last frame.
    click(bar.left + 1);
    EXPECT_EQ(open.viewer->ShownFrame(), 0);
    click(bar.right - 2);
    EXPECT_EQ(open.viewer->ShownFrame(), kFrames - 1);
    EXPECT_TRUE(open.Close());
}

// The picture at 100% and 200%, where each window pixel must show the clip
// pixel under it: one each at 100%, every clip pixel as 2x2 at 200%.
std::string ZoomedDifference(OpenViewer& open, const Image& frame, int zoom)
{
    RECT picture = open.viewer->PictureRect(), area = open.viewer->PictureArea(), visible;
    if (picture.right - picture.left != frame.width * zoom || picture.bottom - picture.top != frame.height * zoom)
        return Printf("the picture is %ldx%ld", long(picture.right - picture.left), long(picture.bottom - picture.top));
    IntersectRect(&visible, &picture, &area);
    if (visible.left != area.left && visible.left != picture.left)
        return "a gap beside a picture larger than the window";
    Image screen = open.OnScreen();
    for (int32_t y = 0; y < screen.height; ++y)
        for (int32_t x = 0; x < screen.width; ++x) {
            int32_t clipX = (visible.left + x - picture.left) / zoom, clipY = (visible.top + y - picture.top) / zoom;
            uint32_t expected = frame.Row(clipY)[clipX] & 0x00FFFFFFu, got = screen.Row(y)[x] & 0x00FFFFFFu;
            if (got != expected)
                return Printf("window pixel %ld,%ld: %06lx, expected clip pixel %ld,%ld: %06lx", long(x), long(y),
                              (unsigned long)got, long(clipX), long(clipY), (unsigned long)expected);
        }
    return "";
}

TEST(ViewerPicture, ZoomShowsPixelsOneToOneOrTwoByTwoAndPans)
{
    OpenViewer open({"Lindqvar.prm", {}});
    ViewerWindow& viewer = *open.viewer;
    open.Scrub(17);
    const Image frame = viewer.ShownFiltered();
    // Larger than the clip: fitted, the picture is scaled up.
    RECT client;
    GetClientRect(open.Window(), &client);
    open.Resize(1000, client.bottom - viewer.PictureArea().bottom + 500);
    RECT area = viewer.PictureArea();
    ASSERT_EQ(area.right - area.left, 1000);
    ASSERT_EQ(area.bottom - area.top, 500);
    RECT fitted = viewer.PictureRect();
    EXPECT_EQ(fitted.bottom - fitted.top, 500) << "fitted to the window's height";
    EXPECT_EQ(open.Label(kViewerZoom), "Fit (F)");

    open.Key('1');
    EXPECT_EQ(ZoomedDifference(open, frame, 1), "") << "100%";
    EXPECT_EQ(open.Label(kViewerZoom), "100% (1)");
    RECT picture = viewer.PictureRect();
    EXPECT_EQ(picture.left - area.left, (1000 - kWidth) / 2) << "not centred";

    // At 200% the picture is larger than the window: its centre stays at the window's.
    open.Key('2');
    EXPECT_EQ(ZoomedDifference(open, frame, 2), "") << "200%";
    picture = viewer.PictureRect();
    EXPECT_EQ((area.left + area.right) / 2 - picture.left, kWidth) << "not around the centre";
    EXPECT_EQ((area.top + area.bottom) / 2 - picture.top, kHeight) << "not around the centre";

    // Dragged, the picture follows the pointer; never further than its edge.
    struct {
        POINT by;
        POINT picture;  // where its corner is then, from the area's
    } const pans[] = {
        {{100, 60}, {-kWidth + 500 + 100, -kHeight + 250 + 60}},
        {{2000, 2000}, {0, 0}},
        {{-5000, -5000}, {1000 - 2 * kWidth, 500 - 2 * kHeight}},
    };
    for (const auto& pan : pans) {
        POINT from = {area.left + 500, area.top + 250};
        open.Drag(from, POINT{from.x + pan.by.x, from.y + pan.by.y});
        picture = viewer.PictureRect();
        EXPECT_EQ(picture.left - area.left, pan.picture.x) << "by " << pan.by.x;
        EXPECT_EQ(picture.top - area.top, pan.picture.y) << "by " << pan.by.y;
        EXPECT_EQ(ZoomedDifference(open, frame, 2), "") << "panned by " << pan.by.x << "," << pan.by.y;
    }
    // The button steps on from 200% to fitted; F fits too.
    open.Click(kViewerZoom);
    EXPECT_EQ(open.Label(kViewerZoom), "Fit (F)");
    EXPECT_EQ(viewer.PictureRect().bottom - viewer.PictureRect().top, 500);
    open.Key('2');
    open.Key('F');
    EXPECT_EQ(viewer.PictureRect().bottom - viewer.PictureRect().top, 500);
    EXPECT_TRUE(open.Close());
}

// A still picture: a checkerboard of single black and white pixels, with a
// patch of every grey level in its middle.
class CheckerboardClip : public FrameSource {
public:
    int32_t Width() const override { return kWidth; }
    int32_t Height() const override { return kHeight; }
    int32_t FrameCount() const override { return kFrames; }
    std::string Describe() const override { return "a checkerboard"; }
    bool Load(int32_t, Image* image, std::string*) override
    {
        *image = Picture();
        return true;
    }
    static Image Picture()
    {
        Image image;
        image.Resize(kWidth, kHeight);
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                bool inPatch = x >= 256 && x < 384 && y >= 172 && y < 188;
                uint32_t level = inPatch ? uint32_t((x - 256) * 2 + (y & 1)) : (x + y) % 2 ? 255u : 0u;
                image.Row(y)[x] = Rgb(level, level, level);
            }
        return image;
    }
};

TEST(ViewerFit, AveragesTheSourcePixelsThatFallOnEachScreenPixel)
{
    // One white pixel in black, at each place of a 2 by 2 block: a quarter of it lands in that block's pixel.
    for (int32_t at = 0; at < 4; ++at) {
        Image dot;
        dot.Resize(4, 4);
        dot.Row(2 + at / 2)[at % 2] = 0xFFFFFFFFu;
        Image half;
        AreaFit(dot, 2, 2, &half);
        EXPECT_EQ(half.Row(1)[0], 0x40404040u) << "at " << at;
        EXPECT_EQ(half.Row(0)[0] | half.Row(0)[1] | half.Row(1)[1], 0u) << "at " << at;
    }
    struct {
        const char* what;
        int32_t width, height;
    } const sizes[] = {{"half", kWidth / 2, kHeight / 2}, {"1658/1920", 553, 311}, {"a third, rounded", 213, 120}};
    for (const auto& size : sizes) {
        // Halved, a checkerboard of single pixels is flat grey within a level
        // (127.5 either way); at any size a flat colour stays exactly that colour.
        Image board = CheckerboardClip::Picture(), flat, smaller;
        AreaFit(board, size.width, size.height, &smaller);
        ASSERT_EQ(smaller.width, size.width);
        ASSERT_EQ(smaller.height, size.height);
        if (size.width * 2 == kWidth) {
            int worst = 0;
            for (int32_t y = 0; y < 172 / 2; ++y)
                for (int32_t x = 0; x < size.width; ++x)
                    for (int shift : {0, 8, 16, 24})
                        worst = std::max(worst, std::abs(int(smaller.Row(y)[x] >> shift & 0xFF) * 2 -
                                                         (shift == 24 ? 510 : 255)));
            EXPECT_LE(worst, 1) << size.what;
        }
        flat.Resize(kWidth, kHeight);
        std::fill(flat.pixels.begin(), flat.pixels.end(), 0xFF3C82C8u);
        AreaFit(flat, size.width, size.height, &smaller);
        EXPECT_TRUE(std::all_of(smaller.pixels.begin(), smaller.pixels.end(), [](uint32_t p) { return p == 0xFF3C82C8u; }))
            << size.what;
    }
}

TEST(ViewerFit, FitBelowTheClipsSizeIsFilteredAndOneHundredPercentExact)
{
    PreviewOptions options = OptionsFor({"Lindqvar.prm", {}});
    OpenViewer open(options, std::make_unique<CheckerboardClip>(), 0);
    ViewerWindow& viewer = *open.viewer;
    const Image picture = CheckerboardClip::Picture();
    // Lindqvar over a still picture gives that picture.
    ASSERT_EQ(Difference(viewer.ShownFiltered(), picture), "");

    // A picture area half the clip's height: fitted at half size, flat grey.
    RECT client;
    GetClientRect(open.Window(), &client);
    open.Resize(client.right, client.bottom - viewer.PictureArea().bottom + kHeight / 2);
    RECT fitted = viewer.PictureRect();
    ASSERT_EQ(fitted.right - fitted.left, kWidth / 2);
    ASSERT_EQ(fitted.bottom - fitted.top, kHeight / 2);
    for (bool unfiltered : {false, true}) {
        if (unfiltered)
            open.Key('U');
        Image shown = open.OnScreen();
        int worst = 0;
        for (int32_t y = 0; y < shown.height; ++y)
            for (int32_t x = 0; x < shown.width; ++x)
                if (y < 172 / 2 || y >= 188 / 2)
                    for (int shift : {0, 8, 16})
                        worst = std::max(worst, std::abs(int(shown.Row(y)[x] >> shift & 0xFF) * 2 - 255));
        EXPECT_LE(worst, 1) << (unfiltered ? "unfiltered" : "filtered") << ": not flat grey within a level";
    }
    open.Key('U');

    // At 100% every screen pixel is the clip's own, the grey patch too.
    open.Key('1');
    RECT area = viewer.PictureArea(), shownAt = viewer.PictureRect(), visible;
    IntersectRect(&visible, &area, &shownAt);
    Image shown = open.OnScreen();
    Image expected;
    expected.Resize(shown.width, shown.height);
    for (int32_t y = 0; y < shown.height; ++y)
        for (int32_t x = 0; x < shown.width; ++x)
            expected.Row(y)[x] = picture.Row(visible.top - shownAt.top + y)[visible.left - shownAt.left + x];
    EXPECT_EQ(Difference(shown, expected, true), "") << "100%";
    EXPECT_TRUE(open.Close());
}

TEST(ViewerPicture, UnfilteredAndSplitByADraggedDivider)
{
    OpenViewer open({"Lindqvar.prm", {"--set", "startLevel=60"}});
    ViewerWindow& viewer = *open.viewer;
    open.Scrub(20);
    Image filtered = viewer.ShownFiltered();
    Image original = ClipFrame(20, false);
    ASSERT_NE(Difference(filtered, original), "") << "the trail should show at frame 20";

    open.Key('U');
    EXPECT_EQ(Difference(open.OnScreen(), original, true), "") << "unfiltered";
    EXPECT_TRUE(open.Checked(kViewerUnfiltered));
    open.Click(kViewerUnfiltered);
    EXPECT_EQ(Difference(open.OnScreen(), filtered, true), "") << "filtered again";
    EXPECT_FALSE(open.Checked(kViewerUnfiltered));

    // Split: the unfiltered frame left of the divider, the filtered one right
    // of it. The divider is a black column (the left side's last) beside a
    // white one (the right side's first); each side is named in its top
    // corner, in a darkened box, where it has room for it.
    open.Key('D');
    EXPECT_TRUE(open.Checked(kViewerSplit));
    RECT picture = viewer.PictureRect();
    const int kCorner = 120, kLabelRows = 32;
    struct {
        int32_t from, at;
        bool leftLabel, rightLabel;
    } const dividers[] = {
        {kWidth / 2, kWidth / 2, true, true},
        {kWidth / 2, 100, true, true},
        {100, 555, true, true},
        {555, 20, false, true},
        {20, 630, true, false},
    };
    for (const auto& divider : dividers) {
        int32_t at = divider.at;
        if (divider.from != at)
            open.Drag(POINT{picture.left + divider.from, picture.top + 150}, POINT{picture.left + at, picture.top + 150});
        Image screen = open.OnScreen();
        Image expected = filtered;
        for (int32_t y = 0; y < kHeight; ++y) {
            std::copy(original.Row(y), original.Row(y) + at, expected.Row(y));
            expected.Row(y)[at - 1] = 0xFF000000u;
            expected.Row(y)[at] = 0xFFFFFFFFu;
        }
        // Outside the corners every pixel is the split frame; in a corner
        // with a label, pixels are darker than the frame, and some are white text.
        bool labelled[2] = {false, false}, lighter = false;
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                uint32_t got = screen.Row(y)[x] & 0x00FFFFFFu, want = expected.Row(y)[x] & 0x00FFFFFFu;
                int corner = y >= kLabelRows ? -1 : x < kCorner ? 0 : x >= kWidth - kCorner ? 1 : -1;
                if (got == want || x == at - 1 || x == at)
                    continue;
                if (corner < 0) {
                    ADD_FAILURE() << "divider at " << at << ": pixel " << x << "," << y << " is " << std::hex << got
                                  << ", expected " << want;
                    y = kHeight;
                    break;
                }
                labelled[corner] = labelled[corner] || got == 0xFFFFFFu;
                for (int shift : {0, 8, 16})
                    lighter = lighter || ((got >> shift & 0xFF) > (want >> shift & 0xFF) && got != 0xFFFFFFu);
            }
        EXPECT_EQ(labelled[0], divider.leftLabel) << "divider at " << at << ": the unfiltered side's label";
        EXPECT_EQ(labelled[1], divider.rightLabel) << "divider at " << at << ": the filtered side's label";
        EXPECT_FALSE(lighter) << "divider at " << at << ": a label's box lightens the picture";
        // Black beside white: one of the two stands out on any picture.
        uint32_t dark = screen.Row(kHeight - 1)[at - 1] & 0x00FFFFFFu, light = screen.Row(kHeight - 1)[at] & 0x00FFFFFFu;
        EXPECT_EQ(dark, 0u) << "divider at " << at;
        EXPECT_EQ(light, 0xFFFFFFu) << "divider at " << at;
    }
    EXPECT_NE(viewer.StatusText().find("split"), std::string::npos) << viewer.StatusText();
    open.Click(kViewerSplit);
    EXPECT_FALSE(open.Checked(kViewerSplit));
    EXPECT_EQ(Difference(open.OnScreen(), filtered, true), "") << "split off";
    EXPECT_TRUE(open.Close());
}

// ---- room for every control and message ----

// Every pixel of the client area, controls and all, read from the screen;
// then the same once it has been painted over and painted again from nothing.
void ExpectPaintedAfresh(OpenViewer& open, const char* what)
{
    RECT client;
    GetClientRect(open.Window(), &client);
    Image shown = CaptureClient(open.Window(), client);
    HDC dc = GetDC(open.Window());
    HBRUSH magenta = CreateSolidBrush(RGB(255, 0, 255));
    FillRect(dc, &client, magenta);
    DeleteObject(magenta);
    ReleaseDC(open.Window(), dc);
    RedrawWindow(open.Window(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    PumpFor(100);
    Image fresh = CaptureClient(open.Window(), client);
    EXPECT_EQ(Difference(shown, fresh, true), "") << what << ": what was on screen is not what a fresh paint gives";
    bool unpainted = false;
    for (uint32_t p : fresh.pixels)
        unpainted = unpainted || (p & 0x00FFFFFFu) == 0xFF00FFu;
    EXPECT_FALSE(unpainted) << what << ": some of the client area is never painted";
}

// Where a 320x180 clip stands above 100 pixels of controls, what the
// renderer is to average it down to, and what a press takes hold of.
TEST(ViewerLayout, PictureRectangleFitAndGrabByWindowSizeZoomAndSplit)
{
    struct Case {
        const char* what;
        int width, height, zoom, panX, panY;
        bool split;
        RECT picture;
        bool pannable;
        SIZE fit;
        POINT press;
        Drag grabbed;
    } cases[] = {
        {"fit, wider than the clip", 420, 300, 0, 0, 0, false, {32, 0, 387, 200}, false, {0, 0}, {100, 100}, Drag::None},
        {"fit, split: anywhere on it", 420, 300, 0, 0, 0, true, {32, 0, 387, 200}, false, {0, 0}, {100, 100},
         Drag::Divider},
        {"fit, split, off the picture", 420, 300, 0, 0, 0, true, {32, 0, 387, 200}, false, {0, 0}, {10, 100},
         Drag::None},
        {"fit, smaller than the clip", 260, 200, 0, 0, 0, false, {41, 0, 218, 100}, false, {177, 100}, {100, 50},
         Drag::None},
        {"100%, centred", 420, 300, 1, 0, 0, false, {50, 10, 370, 190}, false, {0, 0}, {60, 20}, Drag::None},
        {"200%, panned", 420, 300, 2, 100, 50, false, {-100, -50, 540, 310}, true, {0, 0}, {200, 100}, Drag::Pan},
        {"200%, split, near the divider", 420, 300, 2, 0, 0, true, {0, 0, 640, 360}, true, {0, 0}, {323, 100},
         Drag::Divider},
        {"200%, split, away from it", 420, 300, 2, 0, 0, true, {0, 0, 640, 360}, true, {0, 0}, {200, 100}, Drag::Pan},
        {"200%, below the picture's part", 420, 300, 2, 0, 0, false, {0, 0, 640, 360}, true, {0, 0}, {200, 250},
         Drag::None},
    };
    for (const Case& c : cases) {
        ViewerLayout layout;
        layout.metrics.controlsHeight = 100;
        layout.view = PictureView{320, 180, c.zoom, c.panX, c.panY};
        layout.split = c.split;
        layout.splitColumn = 160;
        RECT client = {0, 0, c.width, c.height}, picture = layout.Picture(client);
        EXPECT_EQ(layout.Area(client).bottom, c.height - 100) << c.what;
        EXPECT_EQ(std::vector<LONG>({picture.left, picture.top, picture.right, picture.bottom}),
                  std::vector<LONG>({c.picture.left, c.picture.top, c.picture.right, c.picture.bottom}))
            << c.what;
        EXPECT_EQ(layout.Pannable(client), c.pannable) << c.what;
        SIZE fit = layout.FitSize(client);
        EXPECT_EQ(fit.cx, c.fit.cx) << c.what;
        EXPECT_EQ(fit.cy, c.fit.cy) << c.what;
        EXPECT_EQ(GrabAt(layout, client, c.press), c.grabbed) << c.what;
    }
}

// Where play starts in a clip of 40 frames, and the shuttle's next speed.
TEST(ViewerRooms, KeysAreCommandsAndEscLeavesADragAZoomThenTheViewer)
{
    // key, repeat, dragging, zoom -> action, value
    using A = ViewerAction;
    struct {
        UINT key;
        bool repeat;
        Drag dragging;
        int zoom;
        A action;
        int32_t value;
    } const cases[] = {
        {VK_ESCAPE, false, Drag::None, 0, A::Quit, 0},
        {VK_ESCAPE, true, Drag::None, 0, A::None, 0},     // held over the dialog that it ended
        {VK_ESCAPE, false, Drag::Pan, 1, A::UndoDrag, 0},
        {VK_ESCAPE, false, Drag::None, 2, A::Zoom, 0},
        {VK_ESCAPE, true, Drag::None, 2, A::None, 0},
        {'Q', false, Drag::None, 0, A::Quit, 0},
        {'Q', true, Drag::None, 0, A::None, 0},
        {VK_SPACE, true, Drag::None, 0, A::None, 0},
        {'L', true, Drag::None, 0, A::None, 0},
        {'K', true, Drag::None, 0, A::Pause, 0},
        {VK_RIGHT, true, Drag::None, 0, A::Step, 1},      // steps repeat while held
        {VK_NEXT, false, Drag::None, 0, A::Step, 30},
        {VK_END, false, Drag::None, 0, A::GoTo, 39},
        {'X', false, Drag::None, 0, A::None, 0},
    };
    for (const auto& c : cases) {
        InputState state;
        state.second = 30;
        state.lastFrame = 39;
        state.dragging = c.dragging;
        state.zoom = c.zoom;
        ViewerCommand command = KeyCommand(c.key, c.repeat, state);
        EXPECT_EQ(int(command.action), int(c.action)) << "key " << c.key << (c.repeat ? " repeated" : "");
        EXPECT_EQ(command.value, c.value) << "key " << c.key;
    }
    InputState at200;
    at200.zoom = 2;
    EXPECT_EQ(ButtonCommand(kViewerZoom, at200).value, 0) << "the zoom button steps round";
}

TEST(ViewerRooms, PlayOrdersWhatTheWindowIsToDo)
{
    // Paused while a later frame renders: back to the frame on screen, the
    // one under way stale, the timer stopped.
    ViewerPlay play;
    play.frameCount = 40;
    play.fps = 30;
    play.ticksPerSecond.QuadPart = 1000;
    play.current = 14;
    play.clock.speed = 1;
    PlayOrder paused = play.Shuttle(0, 12, false);
    EXPECT_TRUE(paused.discard && paused.stopTimer && !paused.startTimer && paused.changed);
    EXPECT_EQ(paused.go, 12);
    EXPECT_EQ(play.current, 12);
    // Play asked for while setup is under way waits; a step pauses first.
    EXPECT_EQ(play.Shuttle(1, 12, true).changed, false);
    PlayOrder stepped = play.Step(-3, 12, false);
    EXPECT_EQ(stepped.go, 9);
    EXPECT_FALSE(stepped.changed) << "already paused";
    // Play from the last frame starts from the first; the clock waits for it on screen.
    play.current = 39;
    PlayOrder started = play.Shuttle(1, 39, false);
    EXPECT_TRUE(started.startTimer && started.discard && !started.stopTimer);
    EXPECT_EQ(started.go, 0);
    EXPECT_TRUE(play.clockWaiting);
    EXPECT_EQ(play.Tick().go, -1) << "the clock ran before play's first frame was on screen";
    play.Shown(0, 1000, false);
    EXPECT_FALSE(play.clockWaiting);
    // Setup paused play at 2x: it goes on once the frame is shown again.
    play.Shuttle(0, 0, false);
    play.ResumeAfterSetup(2);
    EXPECT_EQ(play.Shown(0, 1100, false).startTimer, true);
    EXPECT_EQ(play.clock.speed, 2);
}

TEST(ViewerPlaying, StartFrameAndShuttleSpeeds)
{
    struct Start {
        const char* what;
        int playing;
        int32_t current, shown;
        int speed;
        int32_t from;
    } starts[] = {
        {"paused, forward", 0, 10, 10, 1, 10},
        {"paused at the end, forward: from the start", 0, 39, 39, 1, 0},
        {"paused at the start, backward: from the end", 0, 0, 0, -1, 39},
        {"playing: from the frame on screen, not the one asked for", 1, 14, 12, 2, 12},
        {"playing before any frame is on screen", 1, 5, -1, 2, 5},
    };
    for (const Start& s : starts) {
        ViewerPlay play;
        play.frameCount = 40;
        play.current = s.current;
        play.clock.speed = s.playing;
        EXPECT_EQ(play.StartFrame(s.speed, s.shown), s.from) << s.what;
    }
    int speeds[] = {-4, -2, -1, 0, 1, 2, 4};
    int forward[] = {1, 1, 1, 1, 2, 4, 4}, backward[] = {-4, -4, -2, -1, -1, -1, -1};
    for (size_t i = 0; i < std::size(speeds); ++i) {
        EXPECT_EQ(ShuttleForward(speeds[i]), forward[i]) << speeds[i];
        EXPECT_EQ(ShuttleBackward(speeds[i]), backward[i]) << speeds[i];
    }
}

TEST(ViewerLayout, EveryPixelIsPaintedAfreshAtEverySize)
{
    OpenViewer open({"Lindqvar.prm", {}});
    open.Scrub(12);
    // Client sizes in turn: shrinking leaves the larger picture's pixels
    // where the controls now are, growing leaves new room.
    const SIZE sizes[] = {{1100, 800}, {800, 560}, {1200, 640}, {300, 200}, {900, 900}};
    for (const SIZE& size : sizes) {
        std::string what = Printf("%ldx%ld", long(size.cx), long(size.cy));
        open.Resize(size.cx, size.cy);
        ExpectPaintedAfresh(open, what.c_str());
        // The picture, the trackbar, each button and each status line in an
        // area of its own, inside the client area.
        RECT client, area = open.viewer->PictureArea();
        GetClientRect(open.Window(), &client);
        std::vector<RECT> parts = {area};
        for (int id = kViewerTrackbar; id < kViewerStatus + kViewerStatusLines; ++id) {
            RECT part;
            GetWindowRect(open.Control(id), &part);
            MapWindowPoints(nullptr, open.Window(), reinterpret_cast<POINT*>(&part), 2);
            parts.push_back(part);
        }
        for (size_t i = 0; i < parts.size(); ++i) {
            RECT inside;
            EXPECT_TRUE(IntersectRect(&inside, &parts[i], &client) && EqualRect(&inside, &parts[i]))
                << what << ": part " << i << " is not inside the client area";
            for (size_t j = 0; j < i; ++j)
                EXPECT_FALSE(IntersectRect(&inside, &parts[i], &parts[j])) << what << ": parts " << j << " and " << i;
        }
    }
    // A step after the last resize paints the new frame within the same areas.
    open.Key(VK_RIGHT);
    ExpectPaintedAfresh(open, "after a step");
    EXPECT_TRUE(open.Close());
}

TEST(ViewerLayout, TheStatusAreaHoldsWholeMessagesAtTheOpeningSize)
{
    // The largest values the dialog keeps make the longest lines of values and options.
    OpenViewer open({"Lindqvar.prm", {"--set", "interval=65535", "--set", "count=255", "--set", "startLevel=100",
                                      "--set", "endLevel=100", "--rate", "30000/1001"}});
    open.Scrub(33);
    PostMessageW(open.Window(), WM_KEYDOWN, 'L', 1);
    PostMessageW(open.Window(), WM_KEYDOWN, 'L', 1);
    PostMessageW(open.Window(), WM_KEYDOWN, 'D', 1);
    PumpFor(300);
    open.Key('C');
    std::string status = open.viewer->StatusText();
    EXPECT_NE(status.find("--set interval=65535 --set count=255 --set startLevel=100 --set endLevel=100"),
              std::string::npos) << status;
    EXPECT_NE(status.find("playing"), std::string::npos) << status;
    for (int line = 0; line < kViewerStatusLines; ++line) {
        HWND control = open.Control(kViewerStatus + line);
        wchar_t text[512];
        int length = GetWindowTextW(control, text, 512);
        RECT room;
        GetClientRect(control, &room);
        HDC dc = GetDC(control);
        HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
        SIZE size;
        GetTextExtentPoint32W(dc, text, length, &size);
        SelectObject(dc, previous);
        ReleaseDC(control, dc);
        EXPECT_LE(size.cx, room.right) << "line " << line << " is cut: " << Narrow(std::wstring(text, size_t(length)));
        EXPECT_LE(size.cy, room.bottom) << "line " << line;
    }
    // The tooltip over any line gives the three whole.
    for (int line = 0; line < kViewerStatusLines; ++line) {
        NMTTDISPINFOW request = {};
        request.hdr.idFrom = reinterpret_cast<UINT_PTR>(open.Control(kViewerStatus + line));
        request.hdr.code = TTN_GETDISPINFOW;
        SendMessageW(open.Window(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&request));
        ASSERT_NE(request.lpszText, nullptr);
        std::string tip = Narrow(request.lpszText);
        for (size_t at; (at = tip.find("\r\n")) != std::string::npos;)
            tip.replace(at, 2, "\n");
        EXPECT_EQ(tip, open.viewer->StatusText()) << "line " << line;
    }
    EXPECT_TRUE(open.Close());
}

TEST(ViewerLayout, ButtonsNameTheirKeysAndTheirTooltipsWhatTheyDo)
{
    // Pressing the key a button names does what the click does.
    struct {
        int button;
        const char* label;
        UINT key;
        std::function<bool(ViewerWindow&)> done;  // what the click or the key did
    } const buttons[] = {
        {kViewerPlay, "Play (Space)", VK_SPACE, [](ViewerWindow& v) { return v.Playing(); }},
        {kViewerLoop, "Loop (R)", 'R', [](ViewerWindow& v) { return v.Looping(); }},
        {kViewerSplit, "Split (D)", 'D', [](ViewerWindow& v) { return v.StatusText().find("split") != std::string::npos; }},
        {kViewerUnfiltered, "Unfiltered (U)", 'U', [](ViewerWindow& v) { return v.StatusText().find("   unfiltered") != std::string::npos; }},
        {kViewerZoom, "Fit (F)", '1',
         [](ViewerWindow& v) {
             wchar_t label[32];
             GetWindowTextW(GetDlgItem(v.Handle(), kViewerZoom), label, 32);
             return std::wstring(label) == L"100% (1)";
         }},
        {kViewerSettings, "Settings... (S)", 0, nullptr},
        {kViewerSaveFrame, "Save frame (P)", 0, nullptr},
        {kViewerCopySettings, "Copy settings (C)", 0, nullptr},
    };
    for (const auto& button : buttons) {
        OpenViewer open({"Lindqvar.prm", {"--rate", "2"}});  // 20 seconds: loop is off at the start
        EXPECT_EQ(open.Label(button.button), button.label);
        NMTTDISPINFOW request = {};
        request.hdr.idFrom = reinterpret_cast<UINT_PTR>(open.Control(button.button));
        request.hdr.code = TTN_GETDISPINFOW;
        SendMessageW(open.Window(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&request));
        ASSERT_NE(request.lpszText, nullptr);
        std::string tip = Narrow(request.lpszText);
        EXPECT_GT(tip.size(), 20u) << button.label << ": " << tip;
        if (!button.done)
            continue;
        EXPECT_FALSE(button.done(*open.viewer)) << button.label;
        PostMessageW(open.Window(), WM_KEYDOWN, button.key, 1);
        PumpFor(50);
        EXPECT_TRUE(button.done(*open.viewer)) << button.label << ": the key";
        EXPECT_TRUE(open.Close());
        OpenViewer clicked({"Lindqvar.prm", {"--rate", "2"}});
        SendMessageW(clicked.Control(button.button), BM_CLICK, 0, 0);
        PumpFor(50);
        EXPECT_TRUE(button.done(*clicked.viewer)) << button.label << ": the click";
        EXPECT_TRUE(clicked.Close());
    }
}

// ---- the filter's own dialog ----

// The Settings button clicked, and script at the dialog once it is open: the
// window opens it as soon as the renderer is between frames.
void SettingsDialog(OpenViewer& open, DialogScript script)
{
    bool ran = false;
    RunWithDialog(
        [&] {
            SendMessageW(open.Control(kViewerSettings), BM_CLICK, 0, 0);
            PumpUntil([&] { return ran || !open.viewer->IsOpen(); });
        },
        [&](DialogWindow& dialog) {
            ran = true;
            script(dialog);
        });
}

// Settings opened from the viewer, with script at the dialog; checks that the
// dialog is owned by the viewer, centred on it, and that no frame renders
// while it is open.
void ChangeSettings(OpenViewer& open, DialogScript script)
{
    int32_t before = open.viewer->ShownFrame();
    SettingsDialog(open,
                  [&](DialogWindow& dialog) {
                      EXPECT_EQ(GetWindow(dialog.Handle(), GW_OWNER), open.Window()) << "not the viewer's dialog";
                      EXPECT_FALSE(IsWindowEnabled(open.Window())) << "the viewer takes input beside the dialog";
                      RECT viewer, own;
                      GetWindowRect(open.Window(), &viewer);
                      GetWindowRect(dialog.Handle(), &own);
                      EXPECT_LE(std::abs((own.left + own.right) - (viewer.left + viewer.right)), 2)
                          << "not centred on the viewer";
                      EXPECT_LE(std::abs((own.top + own.bottom) - (viewer.top + viewer.bottom)), 2)
                          << "not centred on the viewer";
                      // A frame asked for now waits until the dialog has ended.
                      PostMessageW(open.Window(), WM_KEYDOWN, VK_RIGHT, 1);
                      dialog.Pump();
                      Sleep(300);
                      dialog.Pump();
                      EXPECT_EQ(open.viewer->ShownFrame(), before) << "a frame was rendered during setup";
                      EXPECT_FALSE(open.viewer->Settled());
                      script(dialog);
                  });
    EXPECT_TRUE(open.Settle());
    EXPECT_EQ(open.viewer->ShownFrame(), before + 1);
}

TEST(ViewerSettings, OkKeepsTheDialogsValuesAndCancelPutsBackTheOldOnes)
{
    struct {
        const char* what;
        const char* filter;
        int field;               // typed into
        const char* typed;
        std::function<void(DialogWindow&)> end;
        std::vector<std::string> rendersAs;  // the file path's options for what is shown after
        const char* values;      // in the status area after
        const char* note;
    } const cases[] = {
        {"OK", "Lindqvar.prm", IDC_COUNT, "1", [](DialogWindow& d) { d.Click(IDOK); }, {"--set", "count=1"},
         "count 1,", "settings confirmed"},
        {"Cancel", "Lindqvar.prm", IDC_COUNT, "7", [](DialogWindow& d) { d.Click(IDCANCEL); }, {}, "count 4,",
         "cancelled"},
        {"Esc", "Oskeret.prm", IDC_INTERVAL, "2", [](DialogWindow& d) { d.PressEscape(); }, {}, "interval 8",
         "cancelled"},
        {"close box", "Lindqvar.prm", IDC_START_LEVEL, "90", [](DialogWindow& d) { d.CloseBox(); }, {},
         "startLevel 20,", "cancelled"},
    };
    for (const auto& c : cases) {
        std::vector<Image> expected = FilePathFrames({c.filter, c.rendersAs});
        ASSERT_EQ(expected.size(), size_t(kFrames)) << c.what;
        OpenViewer open({c.filter, {}});
        ViewerWindow& viewer = *open.viewer;
        open.Scrub(20);
        ChangeSettings(open, [&](DialogWindow& dialog) {
            dialog.Type(c.field, c.typed);
            c.end(dialog);
        });
        EXPECT_EQ(Difference(viewer.ShownFiltered(), expected[21]), "") << c.what;
        EXPECT_EQ(Difference(open.OnScreen(), expected[21], true), "") << c.what << " on screen";
        std::string status = viewer.StatusText();
        EXPECT_NE(status.find(c.values), std::string::npos) << c.what << ": " << status;
        EXPECT_NE(status.find(c.note), std::string::npos) << c.what << ": " << status;
        // And so it stays: the dialog opened again shows the values the viewer renders with.
        SettingsDialog(open,
                      [&](DialogWindow& dialog) {
                          std::string shown = dialog.Text(c.field);
                          EXPECT_EQ(shown == c.typed, std::string(c.what) == "OK") << c.what << ": " << shown;
                          dialog.Click(IDCANCEL);
                      });
        EXPECT_TRUE(open.Settle());
        EXPECT_EQ(Difference(viewer.ShownFiltered(), expected[21]), "") << c.what << ", after a second Cancel";
        EXPECT_TRUE(open.Close()) << c.what;
    }
}

TEST(ViewerSettings, TheFrameAfterTheDialogIsTheFrameBeforeIt)
{
    // Paused, and playing: play pauses on the frame on screen, even while a
    // later one renders, and goes on from it once it is shown again.
    for (bool playing : {false, true}) {
        const char* what = playing ? "playing" : "paused";
        OpenViewer open({"Oskeret.prm", {"--set", "interval=1"}});
        ViewerWindow& viewer = *open.viewer;
        open.Scrub(6);
        if (playing) {
            PostMessageW(open.Window(), WM_KEYDOWN, VK_SPACE, 1);
            // A moment when the frame asked for is not the one on screen yet.
            ASSERT_TRUE(WatchUntil([&] { return viewer.Playing() && viewer.ShownFrame() >= 9 && !viewer.Settled(); }))
                << what;
        }
        int32_t before = viewer.ShownFrame(), atDialog = -1, onScreenAtDialog = -1;
        SettingsDialog(open,
                      [&](DialogWindow& dialog) {
                          atDialog = viewer.ShownFrame();
                          onScreenAtDialog = int32_t(SendMessageW(open.Control(kViewerTrackbar), TBM_GETPOS, 0, 0));
                          EXPECT_FALSE(viewer.Playing()) << what;
                          dialog.Click(IDOK);
                      });
        EXPECT_EQ(atDialog, before) << what;
        EXPECT_EQ(onScreenAtDialog, before) << what << ": the trackbar";
        EXPECT_EQ(SendMessageW(open.Control(kViewerTrackbar), TBM_GETPOS, 0, 0), before) << what;
        if (playing) {
            ASSERT_TRUE(WatchUntil([&] { return viewer.Playing(); }, 10000)) << "play did not go on";
            EXPECT_EQ(viewer.ShownFrame(), before) << "play went on from another frame";
        } else {
            ASSERT_TRUE(open.Settle());
            EXPECT_EQ(viewer.ShownFrame(), before);
            EXPECT_FALSE(viewer.Playing());
        }
        EXPECT_TRUE(open.Close()) << what;
    }
}

TEST(ViewerSettings, TheAboutBoxLeavesTheSettingsTitleInView)
{
    OpenViewer open({"Lindqvar.prm", {}});
    SettingsDialog(open,
                  [&](DialogWindow& settings) {
                      settings.Click(IDC_ABOUT, [&](DialogWindow& about) {
                          RECT under, own;
                          GetWindowRect(settings.Handle(), &under);
                          GetWindowRect(about.Handle(), &own);
                          POINT clientTop = {0, 0};
                          ClientToScreen(settings.Handle(), &clientTop);
                          EXPECT_GE(own.top, clientTop.y) << "the About box covers the settings' title";
                          EXPECT_LE(std::abs((own.left + own.right) - (under.left + under.right)), 2)
                              << "not centred on the settings";
                          about.Click(IDOK);
                      });
                      settings.Click(IDCANCEL);
                  });
    EXPECT_TRUE(open.Close());
}

TEST(ViewerSettings, CopiedSettingsReproduceThePictureOnTheCommandLine)
{
    OpenViewer open({"Lindqvar.prm", {}});
    open.Scrub(30);
    ChangeSettings(open, [](DialogWindow& dialog) {
        dialog.Type(IDC_INTERVAL, "3");
        dialog.Type(IDC_START_LEVEL, "45");
        dialog.Type(IDC_END_LEVEL, "15");
        dialog.Click(IDOK);
    });
    open.Key('C');
    const std::string line = "--set interval=3 --set count=4 --set startLevel=45 --set endLevel=15";
    std::string status = open.viewer->StatusText();
    EXPECT_NE(status.find(line), std::string::npos) << status;
    // The clipboard holds the options and nothing else, ready to paste.
    std::string copied;
    ASSERT_TRUE(OpenClipboard(nullptr));
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        copied = Narrow(static_cast<const wchar_t*>(GlobalLock(data)));
        GlobalUnlock(data);
    }
    CloseClipboard();
    ASSERT_EQ(copied, line);
    FilterRun saved = {"Lindqvar.prm", {}};
    for (size_t at = 0; at < copied.size();) {
        size_t space = copied.find(' ', at);
        saved.args.push_back(copied.substr(at, space == std::string::npos ? std::string::npos : space - at));
        at = space == std::string::npos ? copied.size() : space + 1;
    }
    std::vector<Image> expected = FilePathFrames(saved);
    ASSERT_EQ(expected.size(), size_t(kFrames));
    EXPECT_EQ(Difference(open.viewer->ShownFiltered(), expected[31]), "");
    EXPECT_TRUE(open.Close());
}

TEST(ViewerSettings, SettingsAgainOnTheSameFrameDecodesNothingAgain)
{
    // The smallest cache holds 18 frames, the trail reaches 15 back: the
    // dialog, OK or Cancel, paused or during play, renders the frame shown
    // again from the cache, and play decodes only frames it has not reached yet.
    for (bool playing : {false, true}) {
        OpenViewer open({"Lindqvar.prm", {"--rate", "10", "--cache", "16", "--set", "interval=3", "--set", "count=5"}});
        ViewerWindow& viewer = *open.viewer;
        open.Scrub(8);
        if (playing) {
            open.Key('R');  // stops at the end rather than wrapping to frames long let go
            PostMessageW(open.Window(), WM_KEYDOWN, VK_SPACE, 1);
            ASSERT_TRUE(WatchUntil([&] { return viewer.Playing() && viewer.ShownFrame() >= 10; })) << "play";
        }
        for (int round = 0; round < 6; ++round) {
            std::map<int32_t, int> before = open.clip->loads;
            int32_t shown = viewer.ShownFrame();
            SettingsDialog(open, [&](DialogWindow& dialog) { dialog.Click(round % 2 ? IDOK : IDCANCEL); });
            if (playing) {
                // Four frames on, each reaching back over frames decoded before.
                ASSERT_TRUE(PumpUntil([&] { return viewer.Playing() && viewer.ShownFrame() >= shown + 4; }))
                    << "play did not go on";
                open.Key('K');
            }
            ASSERT_TRUE(open.Settle());
            for (const auto& loaded : open.clip->loads) {
                auto was = before.find(loaded.first);
                EXPECT_TRUE(was != before.end() ? loaded.second == was->second || loaded.first > shown
                                                : loaded.first > shown)
                    << (playing ? "playing" : "paused") << ", round " << round << ": frame " << loaded.first
                    << " decoded again, the frame shown " << shown;
            }
            if (playing && round < 5) {
                PostMessageW(open.Window(), WM_KEYDOWN, VK_SPACE, 1);
                ASSERT_TRUE(PumpUntil([&] { return viewer.Playing(); }));
            }
        }
        EXPECT_EQ(viewer.StatusText().find("decoded again"), std::string::npos);
        std::vector<std::string> warnings = open.session.Warnings();
        for (const std::string& warning : warnings)
            EXPECT_EQ(warning.find("decoded"), std::string::npos) << warning;
        EXPECT_TRUE(open.Close());
    }
}

TEST(ViewerSettings, ClosingWhileTheDialogIsOpenWaitsForIt)
{
    OpenViewer open({"Oskeret.prm", {}});
    SettingsDialog(open,
                  [&](DialogWindow& dialog) {
                      PostMessageW(open.Window(), WM_CLOSE, 0, 0);
                      dialog.Pump();
                      EXPECT_TRUE(dialog.Open()) << "closing the viewer took the filter's dialog with it";
                      EXPECT_TRUE(open.viewer->IsOpen());
                      dialog.Click(IDOK);
                  });
    EXPECT_TRUE(PumpUntil([&] { return !open.viewer->IsOpen(); })) << "the viewer did not close after the dialog";
}

// ---- numbers and saving ----

TEST(ViewerSaving, FramesGoBesideWhatIsThereWithoutReplacingIt)
{
    std::string folder = TempFolder("saved");
    FilterRun setup = {"Oskeret.prm", {"--out", folder}};
    OpenViewer open(setup);
    open.Scrub(13);
    // A file of the user's with the name the first save would take.
    std::string made;
    ASSERT_TRUE(MakeFolders(folder, &made)) << made;
    std::string taken = folder + "\\Oskeret-0013.png";
    FILE* file = _wfopen(Widen(taken).c_str(), L"wb");
    ASSERT_NE(file, nullptr);
    fputs("mine", file);
    fclose(file);

    std::vector<std::string> written;
    for (UINT key : {UINT('P'), UINT('D'), UINT('P')}) {
        open.Key(key);
        if (key == 'P')
            written.push_back(open.viewer->SavedFramePath());
    }
    EXPECT_EQ(written[0], folder + "\\Oskeret-0013 (2).png");
    EXPECT_EQ(written[1], folder + "\\Oskeret-0013-split.png");
    Image saved, split;
    std::string error;
    ASSERT_TRUE(ReadImage(written[0], &saved, &error)) << error;
    EXPECT_EQ(Difference(saved, open.viewer->ShownFiltered()), "");
    // The split frame as it is, without the divider and the labels drawn over it on screen.
    ASSERT_TRUE(ReadImage(written[1], &split, &error)) << error;
    Image expected = open.viewer->ShownFiltered();
    for (int32_t y = 0; y < kHeight; ++y)
        std::copy(open.viewer->ShownOriginal().Row(y), open.viewer->ShownOriginal().Row(y) + kWidth / 2,
                  expected.Row(y));
    EXPECT_EQ(Difference(split, expected), "");
    file = _wfopen(Widen(taken).c_str(), L"rb");
    char text[8] = {};
    fread(text, 1, sizeof text - 1, file);
    fclose(file);
    EXPECT_STREQ(text, "mine");
    EXPECT_TRUE(open.Close());
    RemoveFolder(folder);
}

TEST(ViewerSaving, NumbersAndNamesFollowTheInput)
{
    // A numbered sequence is shown and saved by its own numbers, with as many
    // digits as the file path gives it; Oskeret's status names the frame it holds.
    constexpr int32_t kSequenceFrames = 12;
    struct {
        const char* filter;
        int32_t first;        // the first file's number
        int32_t index;        // in the clip
        const char* where;    // in the status area
        const char* saved;    // the saved frame's name, and the file path's frame
        const char* file;
        int32_t heldIndex;    // the frame shown is this one's input frame; -1: not held
    } const cases[] = {
        {"Lindqvar.prm", 1, 4, "frame 5 of 1\u201312   ", "Lindqvar-0005.png", "0005.png", -1},
        {"Oskeret.prm", 1, 10, "frame 11 of 1\u201312, holding 9   ", "Oskeret-0011.png", "0011.png", 8},
        {"Oskeret.prm", 99995, 8, "frame 100003 of 99995\u2013100006, a hold point", "Oskeret-100003.png",
         "100003.png", 8},
    };
    for (const auto& c : cases) {
        std::string what = Printf("%s from %ld", c.filter, long(c.first));
        std::string input = TempFolder("input"), out = TempFolder("out"), saves = TempFolder("saves");
        std::string error;
        ASSERT_TRUE(MakeFolders(input, &error)) << error;
        for (int32_t n = 0; n < kSequenceFrames; ++n) {
            Image frame;
            frame.Resize(160, 90);
            RenderBuiltinFrame(frame, n, false);
            ASSERT_TRUE(WritePng(input + Printf("\\%04ld.png", long(c.first + n)), frame, &error)) << error;
        }
        std::string pattern = input + "\\%04d.png";
        ASSERT_EQ(RunPreviewExe(c.filter, {"--input", pattern, "--out", out}), 0u) << what;

        PreviewOptions options;
        ASSERT_TRUE(ParseOptions({BesideProgram(c.filter), "--input", pattern, "--view", "--out", saves}, &options,
                                 &error)) << error;
        auto sequence = std::make_unique<ImageSequence>();
        ASSERT_TRUE(sequence->Open(pattern, -1, -1, &error)) << error;
        int32_t first = sequence->FirstNumber();
        OpenViewer open(options, std::move(sequence), first);
        open.Scrub(c.index);
        std::string status = open.viewer->StatusText();
        EXPECT_NE(status.find(c.where), std::string::npos) << what << ": " << status;
        if (c.heldIndex >= 0) {
            // What the status says is held is what the picture shows.
            Image held;
            ASSERT_TRUE(ReadImage(input + Printf("\\%04ld.png", long(c.first + c.heldIndex)), &held, &error)) << error;
            EXPECT_EQ(Difference(open.viewer->ShownFiltered(), held), "") << what;
        }
        open.Key('P');
        std::string path = open.viewer->SavedFramePath();
        EXPECT_EQ(path, saves + "\\" + c.saved) << what;
        Image saved, rendered;
        ASSERT_TRUE(ReadImage(path, &saved, &error)) << error;
        ASSERT_TRUE(ReadImage(out + "\\" + c.file, &rendered, &error)) << what << ": " << error;
        EXPECT_EQ(Difference(saved, rendered), "") << what;
        EXPECT_TRUE(open.Close()) << what;
        RemoveFolder(input);
        RemoveFolder(out);
        RemoveFolder(saves);
    }
}

// ---- playing ----

// The frames shown from now until done, each once, in the order shown.
std::vector<int32_t> FramesShownUntil(ViewerWindow& viewer, const std::function<bool(const std::vector<int32_t>&)>& done,
                                      DWORD milliseconds = 20000)
{
    std::vector<int32_t> shown = {viewer.ShownFrame()};
    WatchUntil(
        [&] {
            if (viewer.ShownFrame() != shown.back())
                shown.push_back(viewer.ShownFrame());
            return done(shown);
        },
        milliseconds);
    return shown;
}

TEST(ViewerPlaying, PlaysToTheEndAndPausesOnSpace)
{
    OpenViewer open({"Lindqvar.prm", {"--rate", "60"}});
    ViewerWindow& viewer = *open.viewer;
    open.Key('R');
    ASSERT_FALSE(viewer.Looping());
    PostMessageW(open.Window(), WM_KEYDOWN, VK_SPACE, 1);
    ASSERT_TRUE(PumpUntil([&] { return viewer.Playing(); }));
    ASSERT_TRUE(PumpUntil([&] { return !viewer.Playing(); })) << "still playing";
    ASSERT_TRUE(open.Settle());
    EXPECT_EQ(viewer.ShownFrame(), kFrames - 1);
    EXPECT_EQ(open.Label(kViewerPlay), "Play (Space)");

    // From the end, play starts again at the first frame; Space pauses it on
    // the frame on screen. (Asked for at once, not after settling: play of a
    // short clip may be over by the time a loaded machine has settled.)
    SendMessageW(open.Control(kViewerPlay), BM_CLICK, 0, 0);
    ASSERT_TRUE(viewer.Playing());
    EXPECT_EQ(open.Label(kViewerPlay), "Pause (Space)");
    ASSERT_TRUE(WatchUntil([&] { return viewer.ShownFrame() < kFrames - 1; })) << "did not start from the first frame";
    SendMessageW(open.Window(), WM_KEYDOWN, VK_SPACE, 1);
    EXPECT_FALSE(viewer.Playing());
    int32_t paused = viewer.ShownFrame();
    EXPECT_LT(paused, kFrames - 1);
    ASSERT_TRUE(open.Settle());
    EXPECT_EQ(viewer.ShownFrame(), paused);
    PumpFor(200);
    EXPECT_EQ(viewer.ShownFrame(), paused) << "went on after the pause";
    EXPECT_TRUE(open.Close());
}

TEST(ViewerPlaying, LoopIsOnForShortClipsAndWrapsToTheFirstFrame)
{
    // 40 frames: under ten seconds at 30 and at 4.001 fps, ten exactly at 4.
    struct {
        const char* rate;
        bool loop;
    } const rates[] = {{"30", true}, {"4", false}, {"4001/1000", true}, {"2", false}};
    for (const auto& rate : rates) {
        OpenViewer open({"Oskeret.prm", {"--rate", rate.rate}});
        EXPECT_EQ(open.viewer->Looping(), rate.loop) << rate.rate << " fps";
        EXPECT_EQ(open.Checked(kViewerLoop), rate.loop) << rate.rate << " fps: the Loop button";
        EXPECT_TRUE(open.Close());
    }

    // Played past the last frame, forward and backward, it goes on from the other end.
    for (UINT key : {UINT('L'), UINT('J')}) {
        OpenViewer open({"Lindqvar.prm", {"--rate", "20"}});
        ViewerWindow& viewer = *open.viewer;
        ASSERT_TRUE(viewer.Looping());
        open.Scrub(key == 'L' ? 33 : 6);
        PostMessageW(open.Window(), WM_KEYDOWN, key, 1);
        std::vector<int32_t> shown = FramesShownUntil(viewer, [&](const std::vector<int32_t>& frames) {
            return frames.size() > 2 && (key == 'L' ? frames[frames.size() - 2] > frames.back()
                                                     : frames[frames.size() - 2] < frames.back());
        });
        ASSERT_GT(shown.size(), 2u) << "no turn";
        EXPECT_EQ(shown.back(), key == 'L' ? 0 : kFrames - 1) << "key " << char(key);
        EXPECT_EQ(shown[shown.size() - 2], key == 'L' ? kFrames - 1 : 0) << "key " << char(key);
        EXPECT_TRUE(viewer.Playing());
        open.Key('K');
        EXPECT_FALSE(viewer.Playing());
        EXPECT_TRUE(open.Close());
    }
}

TEST(ViewerPlaying, ShuttleKeysPlayBackwardStopAndSpeedUp)
{
    OpenViewer open({"Lindqvar.prm", {"--rate", "10"}});
    ViewerWindow& viewer = *open.viewer;
    open.Key('R');  // plays up to an end and stops there
    open.Scrub(30);

    // J: backward at the clip's rate, down to the first frame.
    PostMessageW(open.Window(), WM_KEYDOWN, 'J', 1);
    std::vector<int32_t> shown = FramesShownUntil(viewer, [&](const std::vector<int32_t>& frames) {
        return frames.size() >= 4;
    });
    ASSERT_GE(shown.size(), 4u);
    EXPECT_EQ(viewer.Speed(), -1);
    for (size_t i = 1; i < shown.size(); ++i)
        EXPECT_LT(shown[i], shown[i - 1]) << "forward while playing backward";
    // K stops where it is.
    open.Key('K');
    int32_t stopped = viewer.ShownFrame();
    PumpFor(300);
    EXPECT_EQ(viewer.ShownFrame(), stopped);
    EXPECT_FALSE(viewer.Playing());

    // J J: twice as fast backward, to the first frame, and stops there.
    PostMessageW(open.Window(), WM_KEYDOWN, 'J', 1);
    PostMessageW(open.Window(), WM_KEYDOWN, 'J', 1);
    ASSERT_TRUE(PumpUntil([&] { return viewer.Speed() == -2; }));
    ASSERT_TRUE(PumpUntil([&] { return !viewer.Playing(); }));
    ASSERT_TRUE(open.Settle());
    EXPECT_EQ(viewer.ShownFrame(), 0);

    // L L L: four times the clip's rate, the 39 frames in about a second; at
    // the clip's rate they would take 3.9. A key held down does not speed up.
    PostMessageW(open.Window(), WM_KEYDOWN, 'L', 1);
    PostMessageW(open.Window(), WM_KEYDOWN, 'L', 1);
    PostMessageW(open.Window(), WM_KEYDOWN, 'L', 1);
    PostMessageW(open.Window(), WM_KEYDOWN, 'L', 1 | 1 << 30);
    DWORD start = GetTickCount();
    ASSERT_TRUE(PumpUntil([&] { return viewer.Speed() == 4; }));
    ASSERT_TRUE(PumpUntil([&] { return !viewer.Playing(); }));
    DWORD took = GetTickCount() - start;
    EXPECT_GE(took, 850u) << "faster than four times the clip's rate";
    EXPECT_LT(took, 3000u) << "not four times the clip's rate";
    ASSERT_TRUE(open.Settle());
    EXPECT_EQ(viewer.ShownFrame(), kFrames - 1);
    EXPECT_NE(viewer.StatusText().find("fps"), std::string::npos);
    EXPECT_TRUE(open.Close());
}

// ---- a frame that cannot be read ----

// What stderr gets while it lives, in a file of its own.
class StderrCapture {
public:
    StderrCapture() : path_(TempFolder("stderr") + ".txt"), was_(GetStdHandle(STD_ERROR_HANDLE))
    {
        file_ = CreateFileW(Widen(path_).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
        SetStdHandle(STD_ERROR_HANDLE, file_);
    }
    ~StderrCapture()
    {
        SetStdHandle(STD_ERROR_HANDLE, was_);
        CloseHandle(file_);
        DeleteFileW(Widen(path_).c_str());
    }
    std::string Text() const
    {
        std::string text(GetFileSize(file_, nullptr), '\0');
        DWORD read = 0;
        SetFilePointer(file_, 0, nullptr, FILE_BEGIN);
        ReadFile(file_, &text[0], DWORD(text.size()), &read, nullptr);
        SetFilePointer(file_, 0, nullptr, FILE_END);
        return text.substr(0, read);
    }

private:
    std::string path_;
    HANDLE was_;
    HANDLE file_;
};

size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST(ViewerUnreadable, ATruncatedFrameIsOnePlaceholderAndTheRestRenders)
{
    // Files 0001 to 0012, one cut off after its header. The frames whose render
    // reads it show a placeholder with the cause, refuse to be saved and make
    // the exit status 1; every other frame, stepped to or played past it and
    // round again, is the file path's frame of the whole clip.
    constexpr int32_t kSequenceFrames = 12;
    struct {
        const char* what;
        const char* filter;
        std::vector<std::string> set;
        int32_t cut;                 // in the clip
        std::vector<int32_t> lost;   // the frames whose render reads it
    } const cases[] = {
        {"the first frame, held alone", "Oskeret.prm", {"--set", "interval=1"}, 0, {0}},
        {"the middle, in Lindqvar's trail", "Lindqvar.prm", {}, 5, {5, 9}},
        {"the last frame", "Lindqvar.prm", {}, 11, {11}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string input = TempFolder("input"), out = TempFolder("out"), saves = TempFolder("saves");
        std::string error;
        ASSERT_TRUE(MakeFolders(input, &error)) << error;
        for (int32_t n = 0; n < kSequenceFrames; ++n) {
            Image frame;
            frame.Resize(160, 90);
            RenderBuiltinFrame(frame, n, false);
            ASSERT_TRUE(WritePng(input + Printf("\\%04ld.png", long(1 + n)), frame, &error)) << error;
        }
        const std::string pattern = input + "\\%04d.png", cutFile = input + Printf("\\%04ld.png", long(1 + c.cut));
        std::vector<std::string> fileArgs = {"--input", pattern, "--out", out};
        fileArgs.insert(fileArgs.end(), c.set.begin(), c.set.end());
        ASSERT_EQ(RunPreviewExe(c.filter, fileArgs), 0u);
        HANDLE cut = CreateFileW(Widen(cutFile).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        SetFilePointer(cut, 100, nullptr, FILE_BEGIN);
        SetEndOfFile(cut);
        CloseHandle(cut);

        PreviewOptions options;
        std::vector<std::string> viewArgs = {BesideProgram(c.filter), "--input", pattern, "--view", "--out", saves};
        viewArgs.insert(viewArgs.end(), c.set.begin(), c.set.end());
        ASSERT_TRUE(ParseOptions(viewArgs, &options, &error)) << error;
        auto sequence = std::make_unique<ImageSequence>();
        ASSERT_TRUE(sequence->Open(pattern, -1, -1, &error)) << error;
        StderrCapture stderrText;
        {
            OpenViewer open(options, std::move(sequence), 1);
            ViewerWindow& viewer = *open.viewer;
            Image placeholder;
            MakePlaceholder(160, 90, &placeholder);
            auto expectFrame = [&](int32_t n, const std::string& how) {
                bool lost = std::find(c.lost.begin(), c.lost.end(), n) != c.lost.end();
                // The last line begins with why the frame shown could not be rendered.
                std::string status = viewer.StatusText();
                std::string last = status.substr(status.rfind('\n') + 1);
                EXPECT_EQ(last.rfind(cutFile + ": cannot be decoded", 0) == 0, lost)
                    << how << ", frame " << n << ": " << status;
                if (lost) {
                    EXPECT_EQ(Difference(viewer.ShownFiltered(), placeholder), "") << how << ", frame " << n;
                    return;
                }
                Image rendered;
                ASSERT_TRUE(ReadImage(out + Printf("\\%04ld.png", long(1 + n)), &rendered, &error)) << error;
                EXPECT_EQ(Difference(viewer.ShownFiltered(), rendered), "") << how << ", frame " << n;
            };
            // Stepped through, and saved where it cannot be.
            for (int32_t n = 0; n < kSequenceFrames; ++n) {
                open.Scrub(n);
                expectFrame(n, "stepped");
            }
            open.Scrub(c.lost[0]);
            open.Key('P');
            EXPECT_EQ(viewer.SavedFramePath(), "") << "the placeholder was saved";
            EXPECT_NE(viewer.StatusText().find("not saved: " + cutFile), std::string::npos) << viewer.StatusText();
            // Played past it and round again (a short clip loops), then a frame
            // on each side of it.
            open.Scrub(0);
            PostMessageW(open.Window(), WM_KEYDOWN, VK_SPACE, 1);
            std::vector<int32_t> shown = FramesShownUntil(viewer, [&](const std::vector<int32_t>& frames) {
                return frames.size() > size_t(kSequenceFrames) + 3;
            });
            EXPECT_GT(shown.size(), size_t(kSequenceFrames) + 3) << "play stopped at the placeholder";
            open.Key('K');
            for (int32_t n : {c.cut > 0 ? c.cut - 1 : 1, c.cut < kSequenceFrames - 1 ? c.cut + 1 : 2, c.cut}) {
                open.Scrub(n);
                expectFrame(n, "after play");
            }
            open.Key('P');
            EXPECT_EQ(viewer.SavedFramePath(), "");
            open.Scrub(c.cut == 3 ? 4 : 3);
            open.Key('P');
            EXPECT_NE(viewer.SavedFramePath(), "") << "a good frame was not saved after the placeholder";
            EXPECT_TRUE(viewer.LostFrames());
            EXPECT_TRUE(open.Close());
        }
        // Once on stderr, however often the frame was shown; once more for each refused save.
        std::string told = stderrText.Text();
        EXPECT_EQ(Occurrences(told, cutFile + ": cannot be decoded"), 3u) << told;
        EXPECT_EQ(Occurrences(told, " not saved: "), 2u) << told;

        // preview.exe's exit status tells, when the frame was shown.
        HWND found = nullptr;
        std::vector<std::string> exeArgs = {"--input", pattern, "--view"};
        exeArgs.insert(exeArgs.end(), c.set.begin(), c.set.end());
        DWORD exitCode = RunPreviewExe(c.filter, exeArgs, [&](DWORD process) {
            found = ViewerWindowOf(process);
            PumpFor(500);
            PostMessageW(found, WM_CLOSE, 0, 0);
        });
        EXPECT_EQ(exitCode, c.cut == 0 ? 1u : 0u) << "opened on frame 0";
        RemoveFolder(input);
        RemoveFolder(out);
        RemoveFolder(saves);
    }
}

// ---- the status's words ----

TEST(ViewerStatus, TheFirstLineTellsWherePlayIsAndWhatIsShown)
{
    auto facts = [](int32_t n, int32_t first, int64_t hold, double fps, int speed, double shown, bool split,
                    bool unfiltered) {
        PlaceFacts f;
        f.n = n;
        f.firstNumber = first;
        f.frameCount = 40;
        f.holdPeriod = hold;
        f.fps = fps;
        f.speed = speed;
        f.shownPerSecond = shown;
        f.split = split;
        f.unfiltered = unfiltered;
        return f;
    };
    struct {
        PlaceFacts facts;
        const char* line;
    } const cases[] = {
        {facts(0, 0, 0, 30, 0, -1, false, false), "frame 0 of 0\u201339   0:00.000   30 fps"},
        {facts(12, 1, 8, 30000.0 / 1001, 0, -1, false, false), "frame 13 of 1\u201340, holding 9   0:00.400   29.97 fps"},
        {facts(16, 0, 8, 25, 0, -1, false, true), "frame 16 of 0\u201339, a hold point   0:00.640   25 fps   unfiltered"},
        {facts(20, 99995, 0, 24, 1, 23.84, true, false),
         "frame 100015 of 99995\u2013100034   0:00.833   24 fps, playing at 23.8   split: unfiltered | filtered"},
        {facts(30, 0, 0, 60, -4, -1, false, false), "frame 30 of 0\u201339   0:00.500   60 fps, playing, 4\u00d7 backward"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlaceLine(c.facts), c.line);

    EXPECT_EQ(SavedFrameName("C:\\plug-ins\\Lindqvar.prm", 0, 7, 40, false, false), "Lindqvar-0007");
    EXPECT_EQ(SavedFrameName("Oskeret.prm", 99995, 20, 40, false, true), "Oskeret-100015-unfiltered");
    EXPECT_EQ(SavedFrameName("a.b\\Lindqvar", 1, 0, 40, true, false), "Lindqvar-0001-split");
}

TEST(ViewerStatus, FramesShownASecondOverTheLastSecond)
{
    ShownRate rate;
    EXPECT_LT(rate.PerSecond(), 0) << "nothing shown";
    rate.Shown(1000);
    EXPECT_LT(rate.PerSecond(), 0) << "one frame";
    for (uint32_t t = 1040; t <= 2000; t += 40)  // 25 a second
        rate.Shown(t);
    EXPECT_DOUBLE_EQ(rate.PerSecond(), 25.0);
    rate.Shown(2500);  // a stall: the frames of more than a second ago are forgotten
    EXPECT_NEAR(rate.PerSecond(), 13 * 1000.0 / 980, 1e-9);
    // Across the tick count's wrap.
    ShownRate wrapping;
    for (uint32_t k = 0; k < 11; ++k)
        wrapping.Shown(0xFFFFFF00u + k * 50);
    EXPECT_DOUBLE_EQ(wrapping.PerSecond(), 20.0);
    wrapping.Clear();
    EXPECT_LT(wrapping.PerSecond(), 0);
}

// ---- closing ----

TEST(ViewerClosing, PreviewExeEndsWhenItsWindowIsClosed)
{
    for (const char* filter : {"Lindqvar.prm", "Oskeret.prm"}) {
        HWND found = nullptr;
        DWORD exitCode = RunPreviewExe(filter, {"--view", "--frames", "5"}, [&](DWORD process) {
            found = ViewerWindowOf(process);
            PostMessageW(found, WM_CLOSE, 0, 0);
        });
        EXPECT_NE(found, nullptr) << filter << ": no viewer window came up";
        EXPECT_EQ(exitCode, 0u) << filter;
    }
}

TEST(ViewerClosing, QAndEscQuitEscFirstLeavingADragOrAZoom)
{
    // Q quits; Esc quits from Fit.
    for (UINT key : {UINT('Q'), UINT(VK_ESCAPE)}) {
        OpenViewer open({"Lindqvar.prm", {}});
        PostMessageW(open.Window(), WM_KEYDOWN, key, 1);
        EXPECT_TRUE(PumpUntil([&] { return !open.viewer->IsOpen(); }, 5000)) << "key " << key;
    }
    // At 100% in a window smaller than the clip, Esc first puts back a drag
    // under way, then goes back to Fit, and only then quits.
    OpenViewer open({"Lindqvar.prm", {}});
    ViewerWindow& viewer = *open.viewer;
    RECT client;
    GetClientRect(open.Window(), &client);
    open.Resize(client.right, client.bottom - viewer.PictureArea().bottom + kHeight / 2);
    open.Key('1');
    RECT before = viewer.PictureRect(), area = viewer.PictureArea();
    POINT from = {(area.left + area.right) / 2, (area.top + area.bottom) / 2};
    PostMessageW(open.Window(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(from.x, from.y));
    PostMessageW(open.Window(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(from.x, from.y + 40));
    PumpFor(50);
    ASSERT_NE(viewer.PictureRect().top, before.top) << "the drag did not pan";
    open.Key(VK_ESCAPE);
    EXPECT_TRUE(viewer.IsOpen());
    EXPECT_EQ(viewer.PictureRect().top, before.top) << "the pan was not put back";
    EXPECT_EQ(open.Label(kViewerZoom), "100% (1)");
    PostMessageW(open.Window(), WM_LBUTTONUP, 0, MAKELPARAM(from.x, from.y + 40));
    open.Key(VK_ESCAPE);
    EXPECT_TRUE(viewer.IsOpen());
    EXPECT_EQ(open.Label(kViewerZoom), "Fit (F)");
    PostMessageW(open.Window(), WM_KEYDOWN, VK_ESCAPE, 1);
    EXPECT_TRUE(PumpUntil([&] { return !viewer.IsOpen(); }, 5000)) << "Esc at Fit did not quit";
    // --help lists them with the other keys.
    EXPECT_NE(UsageText().find("Q Esc"), std::string::npos);
}

TEST(ViewerClosing, EscOrQHeldOverTheDialogEndsTheDialogAlone)
{
    // The press ends the dialog; the key's repeats then come to the viewer,
    // which quits only on a press of its own.
    for (UINT key : {UINT(VK_ESCAPE), UINT('Q')}) {
        OpenViewer open({"Lindqvar.prm", {}});
        ViewerWindow& viewer = *open.viewer;
        std::string status;
        SettingsDialog(open, [&](DialogWindow& dialog) {
            status = viewer.StatusText();
            if (key == VK_ESCAPE)
                dialog.PressEscape();
            else
                dialog.Click(IDCANCEL);
        });
        EXPECT_NE(status.find("the dialog is open"), std::string::npos) << "while open: " << status;
        EXPECT_EQ(status.find("once the frame in progress"), std::string::npos) << "while open: " << status;
        for (int repeat = 0; repeat < 5; ++repeat)
            PostMessageW(open.Window(), WM_KEYDOWN, key, 1 | 1 << 30);
        PostMessageW(open.Window(), WM_KEYUP, key, 0xC0000001);
        PumpFor(300);
        EXPECT_TRUE(viewer.IsOpen()) << "key " << key << " held over the dialog quit the viewer";
        EXPECT_EQ(viewer.StatusText().find("the dialog is open"), std::string::npos) << viewer.StatusText();
        PostMessageW(open.Window(), WM_KEYDOWN, key, 1);
        EXPECT_TRUE(PumpUntil([&] { return !viewer.IsOpen(); }, 5000)) << "key " << key << " pressed again";
    }
}

TEST(ViewerClosing, RepeatedOpenAndCloseLeavesNothingBehind)
{
    std::string context = "viewer rounds";
    context.reserve(256);
    FaultReporter faults(&context);
    // Closed while settled, while playing, and right after asking for a frame.
    auto round = [](int i) {
        OpenViewer open({i % 2 ? "Oskeret.prm" : "Lindqvar.prm", {}});
        open.Scrub(5 + i % 7);
        if (i % 3 == 1)
            PostMessageW(open.Window(), WM_KEYDOWN, VK_SPACE, 1);
        if (i % 3 == 2)
            PostMessageW(open.Window(), WM_KEYDOWN, VK_END, 1);
        EXPECT_TRUE(open.Close()) << "round " << i;
    };
    // One round of each kind first, for what Wine and the runtime make on first use and keep.
    for (int i = 0; i < 3; ++i)
        round(i);
    ASSERT_FALSE(testing::Test::HasFailure());
    Footprint before = Measure();
    for (int i = 3; i < 3 + 12 && !testing::Test::HasFailure(); ++i) {
        context = "viewer round " + std::to_string(i);
        round(i);
    }
    EXPECT_EQ(Measure(), before);
}

}  // namespace
