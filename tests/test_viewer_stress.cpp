// The viewer on numbered PNG frames with every core busy, driven through its
// window's messages as a user drives it: play, the shuttle, steps and seeks,
// Settings with OK and with Cancel. The window runs on a thread of its own, as
// in preview.exe, and the test asks it everything through sent messages, so
// that a window that stops answering is seen as such: every step must be
// answered within a second, the settings dialog must open within a second,
// and each time play is stopped the frame shown must come to be the one the
// file path renders for that number with the values the viewer has then.
//
// STRESS_SEED repeats a run; STRESS_SECONDS sets how long it goes on.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "builtin_clip.h"
#include "decode_ahead.h"
#include "image_files.h"
#include "image_sequence.h"
#include "options.h"
#include "render_session.h"
#include "text.h"
#include "viewer_window.h"
#include "../plugin/resource_ids.h"
#include "testhost/plugin_library.h"
#include "testhost/scratch_folder.h"
#include "testhost/stress.h"

namespace {

constexpr int32_t kWidth = 640, kHeight = 360, kFrames = 60;
constexpr DWORD kAnswerMs = 1000;

// A busy loop on every core for as long as it lives.
class BusyCores {
public:
    BusyCores()
    {
        for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
            threads_.emplace_back([this] {
                volatile uint64_t spin = 0;
                while (!stop_.load(std::memory_order_relaxed))
                    spin = spin * 6364136223846793005ull + 1;
            });
    }
    ~BusyCores()
    {
        stop_ = true;
        for (std::thread& thread : threads_)
            thread.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// A window stuck in a message cannot be closed nor waited for: the run ends
// here, saying which step it was.
[[noreturn]] void Stuck(const std::string& what)
{
    fprintf(stderr, "\nviewer stress (seed %s): %s\n", SeedText(StressSeed()).c_str(), what.c_str());
    fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 1);
    for (;;)
        Sleep(INFINITE);
}

// The viewer over numbered frames, as preview.exe --view opens it, on a thread
// of its own; a helper window of that thread runs what the test asks, on it.
class ViewerThread {
public:
    ViewerThread(const std::string& filter, const std::string& pattern, const std::vector<std::string>& more = {})
    {
        // The smallest cache, so that frames are read again as they are in a long clip.
        std::vector<std::string> args = {BesideProgram(filter.c_str()), "--input", pattern, "--rate", "30", "--cache", "16", "--view"};
        args.insert(args.end(), more.begin(), more.end());
        std::string error;
        EXPECT_TRUE(ParseOptions(args, &options_, &error)) << error;
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = std::thread([this, ready] { Run(ready); });
        WaitForSingleObject(ready, 60000);
        CloseHandle(ready);
    }
    ~ViewerThread() { Close(); }
    // Asks the window to close and waits until the viewer is gone, renderer and all.
    void Close()
    {
        if (viewerWindow_)
            PostMessageW(viewerWindow_, WM_CLOSE, 0, 0);
        if (thread_.joinable())
            thread_.join();
    }

    bool Opened() const { return viewerWindow_ != nullptr; }
    HWND Window() const { return viewerWindow_; }
    DWORD ThreadId() const { return threadId_; }

    // call on the viewer's thread; Stuck when it is not answered within a second.
    void On(const std::string& what, const std::function<void(ViewerWindow&, RenderSession&)>& call)
    {
        std::function<void()> bound = [&] { call(*viewer_, session_); };
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutW(helper_, WM_APP, 0, reinterpret_cast<LPARAM>(&bound), SMTO_NORMAL, kAnswerMs,
                                 &result))
            Stuck(what + ": not answered within a second");
    }
    void Key(const std::string& what, UINT key)
    {
        On(what, [key](ViewerWindow& viewer, RenderSession&) {
            SendMessageW(viewer.Handle(), WM_KEYDOWN, key, 1);
            SendMessageW(viewer.Handle(), WM_KEYUP, key, 0xC0000001);
        });
    }

private:
    static LRESULT CALLBACK HelperProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_APP) {
            (*reinterpret_cast<std::function<void()>*>(lParam))();
            return 1;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    void Run(HANDLE ready)
    {
        threadId_ = GetCurrentThreadId();
        WNDCLASSW helperClass = {};
        helperClass.lpfnWndProc = HelperProc;
        helperClass.hInstance = GetModuleHandleW(nullptr);
        helperClass.lpszClassName = L"ViewerStressCall";
        RegisterClassW(&helperClass);
        helper_ = CreateWindowExW(0, L"ViewerStressCall", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
        auto sequence = std::make_unique<ImageSequence>();
        std::string error;
        bool cancelled = false;
        if (sequence->Open(options_.inputPattern, -1, -1, &error)) {
            source_ = std::make_unique<DecodeAhead>(std::move(sequence),
                                                    ViewerDecoders(std::thread::hardware_concurrency()));
            if (session_.Open(*source_, options_, &error, &cancelled)) {
                viewer_ = std::make_unique<ViewerWindow>(session_, options_, 0);
                if (viewer_->Open(&error))
                    viewerWindow_ = viewer_->Handle();
            }
        }
        if (!viewerWindow_)
            ADD_FAILURE() << error;
        SetEvent(ready);
        if (viewerWindow_)
            viewer_->RunUntilClosed();
        viewerWindow_ = nullptr;
        viewer_.reset();
        DestroyWindow(helper_);
    }

    PreviewOptions options_;
    std::unique_ptr<FrameSource> source_;
    RenderSession session_;
    std::unique_ptr<ViewerWindow> viewer_;
    std::atomic<HWND> viewerWindow_{nullptr};
    HWND helper_ = nullptr;
    DWORD threadId_ = 0;
    std::thread thread_;
};

bool SameImage(const Image& a, const Image& b)
{
    return a.width == b.width && a.height == b.height && a.pixels.size() == b.pixels.size() &&
           std::equal(a.pixels.begin(), a.pixels.end(), b.pixels.begin());
}

bool SameSettings(const std::vector<Setting>& a, const std::vector<Setting>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].value != b[i].value)
            return false;
    return true;
}

struct DialogSearch {
    HWND owner, found;
};

BOOL CALLBACK FindOwnedDialog(HWND window, LPARAM context)
{
    auto* search = reinterpret_cast<DialogSearch*>(context);
    wchar_t name[16];
    GetClassNameW(window, name, 16);
    if (std::wstring(name) == L"#32770" && IsWindowVisible(window) && GetWindow(window, GW_OWNER) == search->owner)
        search->found = window;
    return search->found == nullptr;
}

// The filter's dialog owned by the viewer, once it is on screen; null if none
// came within the time.
HWND SettingsDialogOf(const ViewerThread& viewer, DWORD milliseconds)
{
    DWORD start = GetTickCount();
    do {
        DialogSearch search = {viewer.Window(), nullptr};
        EnumThreadWindows(viewer.ThreadId(), FindOwnedDialog, reinterpret_cast<LPARAM>(&search));
        if (search.found)
            return search.found;
        Sleep(10);
    } while (GetTickCount() - start < milliseconds);
    return nullptr;
}

// What the viewer showed once stopped, to be held against the file path's frame.
struct ShownFrame {
    std::string filter, what;
    std::vector<Setting> settings;
    int32_t n;
    Image picture;
};

// The file path's frames for what was shown, one session per filter and
// values. Sessions share the host's services, so these come after the viewer's.
void ExpectFilePathFrames(const std::string& pattern, const std::vector<ShownFrame>& shown)
{
    std::vector<bool> done(shown.size());
    for (size_t first = 0; first < shown.size(); ++first) {
        if (done[first])
            continue;
        std::vector<std::string> args = {BesideProgram(shown[first].filter.c_str()), "--input", pattern, "--rate",
                                         "30", "--out", "x"};
        std::string values;
        for (const Setting& setting : shown[first].settings) {
            args.insert(args.end(), {"--set", setting.name + "=" + setting.value});
            values += " " + setting.name + "=" + setting.value;
        }
        PreviewOptions options;
        std::string error;
        ASSERT_TRUE(ParseOptions(args, &options, &error)) << error;
        ImageSequence sequence;
        ASSERT_TRUE(sequence.Open(pattern, -1, -1, &error)) << error;
        RenderSession session;
        bool cancelled = false;
        ASSERT_TRUE(session.Open(sequence, options, &error, &cancelled)) << error;
        for (size_t i = first; i < shown.size(); ++i) {
            if (done[i] || shown[i].filter != shown[first].filter || !SameSettings(shown[i].settings, shown[first].settings))
                continue;
            done[i] = true;
            Image expected;
            ASSERT_TRUE(session.RenderFrame(shown[i].n, &expected, &error)) << error;
            EXPECT_TRUE(SameImage(shown[i].picture, expected))
                << shown[i].what << "frame " << shown[i].n << " with" << values << " differs from the file path's";
        }
    }
}


TEST(ViewerStress, NumberedFramesUnderFullLoadNeverStall)
{
    const uint64_t seed = StressSeed();
    const DWORD seconds = DWORD(EnvNumber("STRESS_SECONDS", 60));
    SCOPED_TRACE("seed " + SeedText(seed));
    TestFolder folder;
    // A run that was stopped stuck left its frames; the process numbers come round again.
    RemoveTree(folder.path);
    CreateDirectoryW(folder.path.c_str(), nullptr);
    for (int32_t n = 0; n < kFrames; ++n) {
        Image frame;
        frame.Resize(kWidth, kHeight);
        RenderBuiltinFrame(frame, n, false);
        std::string error;
        ASSERT_TRUE(WritePng(Narrow(folder / Widen(Printf("%04ld.png", long(n)))), frame, &error)) << error;
    }
    const std::string pattern = Narrow(folder / L"%04d.png");

    auto busy = std::make_unique<BusyCores>();
    DWORD start = GetTickCount();
    int dialogs = 0;
    std::vector<ShownFrame> shownFrames;
    for (int round = 0; GetTickCount() - start < seconds * 1000 || round < 2; ++round) {
        const std::string filter = round % 2 ? "Oskeret.prm" : "Lindqvar.prm";
        Rng rng = CaseRng(seed, uint64_t(round), 0);
        ViewerThread viewer(filter, pattern);
        ASSERT_TRUE(viewer.Opened()) << filter;
        // Half a minute a round at most, so that both filters have their turn.
        DWORD roundStart = GetTickCount();
        for (int step = 0; GetTickCount() - roundStart < std::min<DWORD>(seconds * 500, 30000) || step < 20; ++step) {
            std::string what = filter + Printf(", round %d, step %d: ", round, step);
            switch (rng.Below(10)) {
            case 0: viewer.Key(what + "Space", VK_SPACE); break;
            case 1: viewer.Key(what + "L", 'L'); break;
            case 2: viewer.Key(what + "J", 'J'); break;
            case 3: viewer.Key(what + "Right", rng.OneIn(2) ? VK_RIGHT : VK_LEFT); break;
            case 4: viewer.Key(what + "PageDown", rng.OneIn(2) ? VK_NEXT : VK_PRIOR); break;
            case 5: viewer.Key(what + "Home/End", rng.OneIn(2) ? VK_HOME : VK_END); break;
            case 6: {
                // The thumb dragged on and back a little, as a user looks for a frame.
                int32_t n = rng.Between(0, kFrames - 1);
                for (int32_t offset : {0, rng.Between(2, 8), rng.Between(-3, 1)}) {
                    int32_t at = std::min(std::max(n + offset, 0), kFrames - 1);
                    viewer.On(what + Printf("seek to %ld", long(at)), [at](ViewerWindow& window, RenderSession&) {
                        HWND trackbar = GetDlgItem(window.Handle(), kViewerTrackbar);
                        SendMessageW(trackbar, TBM_SETPOS, TRUE, at);
                        SendMessageW(window.Handle(), WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, at),
                                     reinterpret_cast<LPARAM>(trackbar));
                    });
                    Sleep(rng.Below(60));
                }
                break;
            }
            case 7: {
                // Settings, a new value typed, then OK or Cancel.
                bool ok = rng.OneIn(2);
                int32_t interval = rng.Between(1, 6);
                viewer.Key(what + "S", 'S');
                HWND dialog = SettingsDialogOf(viewer, kAnswerMs);
                if (!dialog)
                    Stuck(what + "S: the settings dialog did not open within a second");
                DWORD_PTR result;
                SendMessageTimeoutW(GetDlgItem(dialog, IDC_INTERVAL), WM_SETTEXT, 0,
                                    reinterpret_cast<LPARAM>(Widen(std::to_string(interval)).c_str()), SMTO_NORMAL,
                                    kAnswerMs, &result);
                int button = ok ? IDOK : IDCANCEL;
                PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                             reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
                DWORD asked = GetTickCount();
                while (IsWindow(dialog) && GetTickCount() - asked < kAnswerMs)
                    Sleep(10);
                if (IsWindow(dialog))
                    Stuck(what + (ok ? "OK" : "Cancel") + ": the dialog did not close within a second");
                ++dialogs;
                break;
            }
            default: {
                // Stopped, the frame shown comes to be the file path's frame.
                viewer.Key(what + "K", 'K');
                bool settled = false;
                int32_t shown = -1;
                std::vector<Setting> settings;
                Image picture;
                for (DWORD asked = GetTickCount(); !settled && GetTickCount() - asked < 30000;) {
                    viewer.On(what + "settling", [&](ViewerWindow& window, RenderSession& session) {
                        settled = window.Settled() && !window.Playing();
                        if (settled) {
                            shown = window.ShownFrame();
                            settings = session.BlockSettings();
                            picture = window.ShownFiltered();
                        }
                    });
                    if (!settled)
                        Sleep(20);
                }
                if (!settled)
                    Stuck(what + "stopped, the frame asked for never came");
                shownFrames.push_back(ShownFrame{filter, what, settings, shown, std::move(picture)});
                break;
            }
            }
            Sleep(rng.Below(250));
            if (testing::Test::HasFailure())
                return;
        }
    }
    busy.reset();
    printf("%d stops, %d dialogs\n", int(shownFrames.size()), dialogs);
    EXPECT_GT(shownFrames.size(), 0u);
    EXPECT_GT(dialogs, 0);
    ExpectFilePathFrames(pattern, shownFrames);
}

TEST(ViewerStress, FourKFramesAnswerWithinTheBound)
{
    // 4K frames, a trail over 30 of them and the smallest cache, which holds
    // one: a frame at the end takes 30 decodes. Settings opens, and the viewer
    // is gone after Q, within a second all the same: the frame in progress is
    // abandoned, not finished.
    constexpr int32_t kFrames4K = 30;
    TestFolder folder;
    RemoveTree(folder.path);
    CreateDirectoryW(folder.path.c_str(), nullptr);
    Image frame;
    frame.Resize(3840, 2160);
    for (int32_t n = 0; n < kFrames4K; ++n) {
        RenderBuiltinFrame(frame, n, false);
        std::string error;
        ASSERT_TRUE(WritePng(Narrow(folder / Widen(Printf("%04ld.png", long(n)))), frame, &error)) << error;
    }
    frame = Image();
    const std::string pattern = Narrow(folder / L"%04d.png");
    for (int round = 0; round < 2; ++round) {
        std::string what = Printf("4K, round %d: ", round);
        ViewerThread viewer("Lindqvar.prm", pattern, {"--set", "interval=1", "--set", "count=29"});
        ASSERT_TRUE(viewer.Opened());
        viewer.Key(what + "End", VK_END);
        Sleep(100);
        DWORD asked = GetTickCount();
        viewer.Key(what + "S", 'S');
        HWND dialog = SettingsDialogOf(viewer, 5000);
        DWORD opened = GetTickCount() - asked;
        ASSERT_NE(dialog, nullptr) << what << "the settings dialog did not open";
        EXPECT_LT(opened, 1000u) << what << "the settings dialog took " << opened << " ms to open";
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
        for (DWORD start = GetTickCount(); IsWindow(dialog) && GetTickCount() - start < 5000;)
            Sleep(10);
        viewer.Key(what + "Left", VK_LEFT);
        Sleep(100);
        DWORD closing = GetTickCount();
        viewer.Key(what + "Q", 'Q');
        viewer.Close();
        DWORD gone = GetTickCount() - closing;
        EXPECT_LT(gone, 1000u) << what << "the viewer lived " << gone << " ms after Q";
        printf("%sSettings opened in %lu ms, the viewer was gone %lu ms after Q\n", what.c_str(),
               (unsigned long)opened, (unsigned long)gone);
    }
}

}  // namespace
