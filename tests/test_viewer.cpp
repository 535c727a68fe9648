// preview.exe --view, driven through its window's messages in this process:
// every frame it shows, on screen too, is the frame preview.exe writes for the
// same number; the filter's own dialog changes what it shows (OK) or keeps what
// it wrote (Cancel), with rendering held meanwhile; the unfiltered and split
// views, saving, playing; and closing leaves nothing behind.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "blend/blend_ids.h"
#include "builtin_clip.h"
#include "image_files.h"
#include "options.h"
#include "render_session.h"
#include "text.h"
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

// Handles what has come, waiting for more, until done says so; false on giving up.
bool PumpUntil(const std::function<bool()>& done, DWORD milliseconds = 30000)
{
    DWORD start = GetTickCount();
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (done())
            return true;
        if (GetTickCount() - start > milliseconds)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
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

// preview.exe with the filter and args, its exit code once it has ended.
DWORD RunPreviewExe(const char* filter, const std::vector<std::string>& args,
                    const std::function<void()>& meanwhile = [] {})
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
    meanwhile();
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

// A session over the counting clip and a viewer window over it, open.
struct OpenViewer {
    PreviewOptions options;
    CountingClip clip;
    RenderSession session;
    std::unique_ptr<ViewerWindow> viewer;

    explicit OpenViewer(const FilterRun& setup) : options(OptionsFor(setup)), clip(options.fields)
    {
        std::string error;
        bool cancelled = false;
        EXPECT_TRUE(session.Open(clip, options, &error, &cancelled)) << error;
        viewer = std::make_unique<ViewerWindow>(session, options);
        EXPECT_TRUE(viewer->Open(&error)) << error;
        EXPECT_TRUE(Settle()) << "the first frame did not come";
    }

    HWND Window() const { return viewer->Handle(); }
    HWND Control(int id) const { return GetDlgItem(Window(), id); }
    bool Settle() { return PumpUntil([&] { return viewer->Settled(); }); }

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
    // The picture as the window shows it, read back from the window.
    Image OnScreen()
    {
        UpdateWindow(Window());
        RECT picture = viewer->PictureRect();
        Image image;
        image.Resize(picture.right - picture.left, picture.bottom - picture.top);
        HDC window = GetDC(Window());
        HDC memory = CreateCompatibleDC(window);
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = image.width;
        info.bmiHeader.biHeight = -image.height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(window, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ previous = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, image.width, image.height, window, picture.left, picture.top, SRCCOPY);
        GdiFlush();
        const uint32_t* bgr = static_cast<const uint32_t*>(bits);
        for (size_t i = 0; i < image.pixels.size(); ++i)
            image.pixels[i] = (bgr[i] & 0x0000FF00u) | (bgr[i] >> 16 & 0xFF) | (bgr[i] & 0xFF) << 16;
        SelectObject(memory, previous);
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(Window(), window);
        return image;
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
            EXPECT_NE(viewer.StatusText().find(Printf("frame %ld of 40", long(n))), std::string::npos)
                << viewer.StatusText();
        }
        if (setup.args[1] == "16") {
            EXPECT_GE(open.clip.loads[4], 2) << "frame 4 was not read again once the cache had let it go";
        }
        EXPECT_TRUE(open.Close()) << what;
    }
}

TEST(ViewerPicture, KeysStepAndJump)
{
    struct {
        UINT key;
        int32_t expected;
    } const steps[] = {
        {VK_RIGHT, 11}, {VK_RIGHT, 12}, {VK_LEFT, 11}, {VK_END, 39}, {VK_RIGHT, 39},
        {VK_HOME, 0},   {VK_LEFT, 0},   {VK_RIGHT, 1},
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
    open.Click(kViewerUnfiltered);
    EXPECT_EQ(Difference(open.OnScreen(), filtered, true), "") << "filtered again";

    // Split: the unfiltered frame left of the divider, the filtered one right of
    // it; the divider is the one white column between them.
    open.Key('D');
    RECT picture = viewer.PictureRect();
    for (int32_t at : {kWidth / 2, 100, 555}) {
        if (at != kWidth / 2) {
            POINT from = {picture.left + kWidth / 2, picture.top + 50};
            if (at == 555)
                from.x = picture.left + 100;
            PostMessageW(open.Window(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(from.x, from.y));
            PostMessageW(open.Window(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(picture.left + at / 2, from.y));
            PostMessageW(open.Window(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(picture.left + at, from.y));
            PostMessageW(open.Window(), WM_LBUTTONUP, 0, MAKELPARAM(picture.left + at, from.y));
            PumpFor(50);
        }
        Image screen = open.OnScreen();
        Image expected = filtered;
        for (int32_t y = 0; y < kHeight; ++y) {
            std::copy(original.Row(y), original.Row(y) + at, expected.Row(y));
            expected.Row(y)[at] = 0xFFFFFFFFu;
        }
        EXPECT_EQ(Difference(screen, expected, true), "") << "divider at " << at;
    }
    EXPECT_NE(viewer.StatusText().find("split"), std::string::npos) << viewer.StatusText();
    EXPECT_TRUE(open.Close());
}

// ---- the filter's own dialog ----

// Settings opened from the viewer, with script at the dialog; checks that the
// dialog is owned by the viewer and that no frame renders while it is open.
void ChangeSettings(OpenViewer& open, DialogScript script)
{
    int32_t before = open.viewer->ShownFrame();
    RunWithDialog([&] { SendMessageW(open.Control(kViewerSettings), BM_CLICK, 0, 0); },
                  [&](DialogWindow& dialog) {
                      EXPECT_EQ(GetWindow(dialog.Handle(), GW_OWNER), open.Window()) << "not the viewer's dialog";
                      EXPECT_FALSE(IsWindowEnabled(open.Window())) << "the viewer takes input beside the dialog";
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

struct SettingsCase {
    const char* what;
    const char* count;   // typed into the dialog
    int button;          // that ends it
    const char* note;    // in the status line after
};

TEST(ViewerSettings, TheDialogsValuesShowWhetherConfirmedOrCancelled)
{
    // Cancel keeps what the dialog wrote into the block, as setup does.
    const SettingsCase cases[] = {
        {"OK", "1", IDOK, "settings confirmed"},
        {"Cancel", "7", IDCANCEL, "cancelled"},
    };
    for (const SettingsCase& c : cases) {
        FilterRun changed = {"Lindqvar.prm", {"--set", std::string("count=") + c.count}};
        std::vector<Image> expected = FilePathFrames(changed);
        ASSERT_EQ(expected.size(), size_t(kFrames)) << c.what;
        OpenViewer open({"Lindqvar.prm", {}});
        ViewerWindow& viewer = *open.viewer;
        open.Scrub(24);
        Image before = viewer.ShownFiltered();
        ChangeSettings(open, [&](DialogWindow& dialog) {
            EXPECT_EQ(dialog.Text(IDC_COUNT), "4");
            dialog.Type(IDC_COUNT, c.count);
            dialog.Click(c.button);
        });
        EXPECT_NE(Difference(viewer.ShownFiltered(), before), "") << c.what << ": the picture did not change";
        EXPECT_EQ(Difference(viewer.ShownFiltered(), expected[25]), "") << c.what;
        EXPECT_EQ(Difference(open.OnScreen(), expected[25], true), "") << c.what << " on screen";
        std::string status = viewer.StatusText();
        EXPECT_NE(status.find(std::string("count ") + c.count + ","), std::string::npos) << c.what << ": " << status;
        EXPECT_NE(status.find(c.note), std::string::npos) << c.what << ": " << status;
        EXPECT_TRUE(open.Close()) << c.what;
    }
}

TEST(ViewerSettings, SavedSettingsReproduceThePictureOnTheCommandLine)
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
    std::string status = open.viewer->StatusText();
    const std::string line = "--set interval=3 --set count=4 --set startLevel=45 --set endLevel=15";
    ASSERT_NE(status.find(line), std::string::npos) << status;
    FilterRun saved = {"Lindqvar.prm", {}};
    for (size_t at = 0; at < line.size();) {
        size_t space = line.find(' ', at);
        saved.args.push_back(line.substr(at, space == std::string::npos ? std::string::npos : space - at));
        at = space == std::string::npos ? line.size() : space + 1;
    }
    std::vector<Image> expected = FilePathFrames(saved);
    ASSERT_EQ(expected.size(), size_t(kFrames));
    EXPECT_EQ(Difference(open.viewer->ShownFiltered(), expected[31]), "");
    EXPECT_TRUE(open.Close());
}

TEST(ViewerSettings, ClosingWhileTheDialogIsOpenWaitsForIt)
{
    OpenViewer open({"Oskeret.prm", {}});
    RunWithDialog([&] { SendMessageW(open.Control(kViewerSettings), BM_CLICK, 0, 0); },
                  [&](DialogWindow& dialog) {
                      PostMessageW(open.Window(), WM_CLOSE, 0, 0);
                      dialog.Pump();
                      EXPECT_TRUE(dialog.Open()) << "closing the viewer took the filter's dialog with it";
                      EXPECT_TRUE(open.viewer->IsOpen());
                      dialog.Click(IDOK);
                  });
    EXPECT_TRUE(PumpUntil([&] { return !open.viewer->IsOpen(); })) << "the viewer did not close after the dialog";
}

// ---- saving and playing ----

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

TEST(ViewerPlaying, PlaysToTheEndAndPausesOnSpace)
{
    OpenViewer open({"Lindqvar.prm", {"--rate", "60"}});
    ViewerWindow& viewer = *open.viewer;
    PostMessageW(open.Window(), WM_KEYDOWN, VK_SPACE, 1);
    ASSERT_TRUE(PumpUntil([&] { return viewer.Playing(); }));
    ASSERT_TRUE(PumpUntil([&] { return !viewer.Playing(); })) << "still playing";
    ASSERT_TRUE(open.Settle());
    EXPECT_EQ(viewer.ShownFrame(), kFrames - 1);

    // From the end, play starts again at the first frame; Space pauses it.
    open.Click(kViewerPlay);
    ASSERT_TRUE(viewer.Playing());
    PumpUntil([&] { return viewer.ShownFrame() > 0 && viewer.ShownFrame() < kFrames - 1; });
    open.Key(VK_SPACE);
    EXPECT_FALSE(viewer.Playing());
    int32_t paused = viewer.ShownFrame();
    EXPECT_LT(paused, kFrames - 1);
    PumpFor(200);
    EXPECT_EQ(viewer.ShownFrame(), paused) << "went on after the pause";
    EXPECT_TRUE(open.Close());
}

// ---- closing ----

TEST(ViewerClosing, PreviewExeEndsWhenItsWindowIsClosed)
{
    for (const char* filter : {"Lindqvar.prm", "Oskeret.prm"}) {
        HWND found = nullptr;
        DWORD exitCode = RunPreviewExe(filter, {"--view", "--frames", "5"}, [&] {
            PumpUntil([&] { return (found = FindWindowW(L"PreviewViewer", nullptr)) != nullptr; });
            PostMessageW(found, WM_CLOSE, 0, 0);
        });
        EXPECT_NE(found, nullptr) << filter << ": no viewer window came up";
        EXPECT_EQ(exitCode, 0u) << filter;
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
