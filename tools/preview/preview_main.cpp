// preview.exe: renders a clip through a filter plug-in, as the editor would,
// into numbered PNG frames and a contact sheet.
//
// A run writes nothing of its own until it is known to start; it then writes
// only into its sink's temporary place, which becomes the output when every
// frame is in. Any failure, fault or interruption abandons the sink and ends
// with one line.
#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "builtin_clip.h"
#include "crash_report.h"
#include "filter_setup.h"
#include "frame_writer.h"
#include "image_files.h"
#include "image_sequence.h"
#include "options.h"
#include "output_folder.h"
#include "png_folder_sink.h"
#include "progress.h"
#include "render_session.h"
#include "text.h"
#include "viewer_window.h"

// What every frame of a run may take together: a large-address-aware 32-bit
// process has 4 GB, of which code, heaps and the filter's own use need the rest.
constexpr size_t kFrameMemoryBytes = size_t(2048) << 20;
// Frames the host holds whatever the cache: source and destination, the
// filter's scratch buffers (two), the frame just rendered.
enum { kHostFrames = 5 };

// How the memory of a run is shared out.
struct MemoryPlan {
    size_t frameBytes = 0;
    int32_t writers = 1;
    size_t queued = 1;
    size_t cacheLimit = 0;  // the most the cache may take
    int32_t width = 0, height = 0;
    int32_t FramesHeld(size_t cacheBytes) const
    {
        return int32_t(kHostFrames + 3 * writers + queued + (frameBytes ? cacheBytes / frameBytes : 0));
    }
};

static MemoryPlan plan;
static const FrameCache* cacheInUse;

// The sink of the run, once it has started; guarded with outputLock between
// the host thread and a console event's thread.
static FrameSink* sinkInUse;
static CRITICAL_SECTION outputLock;
static bool outputComplete;

struct OutputLock {
    OutputLock() { EnterCriticalSection(&outputLock); }
    ~OutputLock() { LeaveCriticalSection(&outputLock); }
};

// An unfinished run leaves nothing behind.
static void AbandonOutput()
{
    OutputLock lock;
    if (sinkInUse && !outputComplete)
        sinkInUse->Abandon();
    sinkInUse = nullptr;
}

static int Fail(const std::string& message)
{
    AbandonOutput();
    PrintError("preview: " + message);
    return 1;
}

static std::string NotEnoughMemory()
{
    size_t cache = cacheInUse ? cacheInUse->Budget() : plan.cacheLimit;
    size_t smaller = (cache / 2) >> 20;
    return Printf("not enough memory for %s of %dx%d; try --cache %lu", CountOf(plan.FramesHeld(cache), "frame").c_str(),
                  int(plan.width), int(plan.height),
                  (unsigned long)(smaller < size_t(kMinCacheMegabytes) ? size_t(kMinCacheMegabytes) : smaller));
}

// Ctrl-C, Ctrl-Break, the console's closing, logoff or shutdown: the run's
// output is removed before the process ends. Runs on a thread of its own.
static BOOL WINAPI OnConsoleEvent(DWORD event)
{
    EnterCriticalSection(&outputLock);
    if (outputComplete) {
        LeaveCriticalSection(&outputLock);
        return TRUE;  // every file is in place; the run ends by itself
    }
    if (sinkInUse)
        sinkInUse->Abandon();
    sinkInUse = nullptr;
    PrintError("preview: interrupted: nothing written");
    ExitProcess(event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? 130 : 143);
    return TRUE;
}

// The frames come from the numbered files given, or else from the built-in clip.
static std::unique_ptr<FrameSource> OpenSource(const PreviewOptions& options, int32_t* firstNumber,
                                               std::string* error)
{
    *firstNumber = 0;
    if (options.inputPattern.empty())
        return std::make_unique<BuiltinClip>(options.width, options.height, options.frames > 0 ? options.frames : 32,
                                             options.fields);
    auto sequence = std::make_unique<ImageSequence>();
    if (!sequence->Open(options.inputPattern, options.frames, options.start, error))
        return nullptr;
    *firstNumber = sequence->FirstNumber();
    return sequence;
}

// The output must not hold the input, nor anything this tool did not write.
static bool CheckOutput(const PreviewOptions& options, const PngFolderSink& sink, std::string* error)
{
    if (!options.inputPattern.empty()) {
        ImageSequence pattern;
        std::string prefix, suffix;
        int32_t digits;
        bool zeroPad;
        if (ParseFramePattern(options.inputPattern, &prefix, &digits, &zeroPad, &suffix, error)) {
            size_t slash = prefix.find_last_of("\\/");
            std::string inputFolder = slash == std::string::npos ? "." : prefix.substr(0, slash + 1);
            if (PathWithin(inputFolder, options.outDir)) {
                *error = options.outDir + ": holds the input frames; give another output folder";
                return false;
            }
        }
    }
    return sink.Check(error);
}

static bool PlanMemory(const FrameSource& source, const PreviewOptions& options, std::string* error)
{
    plan.width = source.Width();
    plan.height = source.Height();
    plan.frameBytes = size_t(source.Width()) * size_t(source.Height()) * 4;
    size_t fixed = kHostFrames * plan.frameBytes + (size_t(32) << 20);  // and the contact sheet
    size_t left = kFrameMemoryBytes > fixed + plan.frameBytes ? kFrameMemoryBytes - fixed - plan.frameBytes : 0;
    FrameWriter::Plan(plan.frameBytes, left, &plan.writers, &plan.queued);
    size_t writing = (3 * size_t(plan.writers) + plan.queued) * plan.frameBytes;
    plan.cacheLimit = kFrameMemoryBytes > fixed + writing ? kFrameMemoryBytes - fixed - writing : 0;
    size_t asked = size_t(options.cacheMegabytes) << 20;
    if (plan.cacheLimit < plan.frameBytes || asked > plan.cacheLimit) {
        size_t fits = plan.cacheLimit >> 20;
        cacheInUse = nullptr;
        *error = Printf("not enough memory for %s of %dx%d; try --cache %lu",
                        CountOf(plan.FramesHeld(asked > plan.frameBytes ? asked : plan.frameBytes), "frame").c_str(),
                        int(plan.width), int(plan.height),
                        (unsigned long)(fits < size_t(kMinCacheMegabytes) ? size_t(kMinCacheMegabytes) : fits));
        return false;
    }
    return true;
}

// Renders every frame into the sink, in order.
static bool RenderAll(RenderSession& session, FrameSink& sink, std::string* error)
{
    int32_t frames = session.FrameCount();
    Progress progress(frames);
    for (int32_t n = 0; n < frames; ++n) {
        Image frame;
        if (!session.RenderFrame(n, &frame, error)) {
            *error = Printf("output frame %ld: ", long(n)) + *error;
            progress.Finish();
            return false;
        }
        bool written;
        {
            OutputLock lock;
            written = sink.Write(n, std::move(frame), error);
        }
        if (!written) {
            progress.Finish();
            return false;
        }
        progress.Update(n + 1);
    }
    progress.Finish();
    OutputLock lock;
    if (!sink.Finish(error))
        return false;
    outputComplete = true;
    return true;
}

static int Run(const PreviewOptions& options)
{
    std::string error;
    if (options.dialog && !DisplayAvailable())
        return Fail("--dialog needs a display (run under xvfb-run or a desktop)");
    int32_t firstNumber;
    std::unique_ptr<FrameSource> source = OpenSource(options, &firstNumber, &error);
    if (!source)
        return Fail(error);
    if (!PlanMemory(*source, options, &error))
        return Fail(error);
    // The viewer writes no run into a folder; a frame it saves is a new file of its own.
    std::unique_ptr<PngFolderSink> output;
    if (!options.view) {
        output.reset(new PngFolderSink(options.outDir, firstNumber, source->Width(), source->Height(),
                                       source->FrameCount(), plan.writers, plan.queued));
        if (!CheckOutput(options, *output, &error))
            return Fail(error);
    }

    RenderSession session;
    session.SetCacheLimit(plan.cacheLimit);
    bool cancelled = false;
    if (!session.Open(*source, options, &error, &cancelled))
        return Fail(error);
    cacheInUse = session.Cache();
    PrintOut(Printf("%s; %s at %s fps%s", session.DescribeFilter().c_str(), source->Describe().c_str(),
                    options.rate.name, options.fields ? ", field rendering" : ""));
    if (options.view)
        return RunViewer(session, options);

    PngFolderSink& sink = *output;
    {
        OutputLock lock;
        if (!sink.Start(&error))
            return Fail(error);
        sinkInUse = &sink;
    }
    DWORD start = GetTickCount();
    if (!RenderAll(session, sink, &error))
        return Fail(error);

    for (const std::string& warning : session.Warnings())
        PrintError("preview: warning: " + warning);
    int32_t frames = session.FrameCount();
    double seconds = (GetTickCount() - start) / 1000.0;
    std::string replaced = sink.ReplacedFrames() < 0
                               ? ""
                               : "; it replaced an earlier run of " + CountOf(sink.ReplacedFrames(), "frame");
    PrintOut(Printf("wrote %s in %.1f s (%.1f fps) and the contact sheet %s%s%s", CountOf(frames, "frame").c_str(),
                    seconds, seconds > 0 ? frames / seconds : 0.0, sink.SheetPath().c_str(),
                    sink.SheetSampled() ? " (a sample of the frames)" : "", replaced.c_str()));
    return 0;
}

int wmain(int argc, wchar_t** argv)
{
    InitializeCriticalSection(&outputLock);
    InstallCrashReport();
    SetCrashCleanup(AbandonOutput);
    // Ctrl-C stays on even when the parent started this process in a group of its own.
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    // The filters' dialogs use up-down controls and rely on the host to register them.
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_UPDOWN_CLASS};
    InitCommonControlsEx(&controls);

    try {
        std::vector<std::string> args;
        for (int i = 1; i < argc; ++i)
            args.push_back(Narrow(argv[i]));
        PreviewOptions options;
        std::string error;
        if (!ParseOptions(args, &options, &error)) {
            PrintError("preview: " + error + " (preview.exe --help tells how to use it)");
            return 2;
        }
        if (options.help) {
            PrintOut(UsageText());
            return 0;
        }
        return Run(options);
    } catch (const std::bad_alloc&) {
        return Fail(NotEnoughMemory());
    } catch (const std::length_error&) {
        return Fail(NotEnoughMemory());
    } catch (const std::exception& failure) {
        return Fail(std::string("internal error: ") + failure.what() + "; nothing written");
    } catch (...) {
        return Fail("internal error; nothing written");
    }
}
