// preview.exe: renders a clip through a filter plug-in, as the editor would,
// into numbered PNG frames and a contact sheet, or from raw frames on a pipe
// or in a ring of shared memory to raw frames on a pipe or in a ring.
//
// A run writes nothing of its own until it is known to start; it then writes
// only into its sink's temporary place, which becomes the output when every
// frame is in. Any failure, fault or interruption abandons the sink and ends
// with one line.
#include <windows.h>
#include <commctrl.h>
#include <io.h>

#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "builtin_clip.h"
#include "crash_report.h"
#include "decode_ahead.h"
#include "filter_setup.h"
#include "frame_ring.h"
#include "image_files.h"
#include "image_sequence.h"
#include "run_output.h"
#include "memory_plan.h"
#include "options.h"
#include "output_folder.h"
#include "png_folder_sink.h"
#include "progress.h"
#include "render_session.h"
#include "ring_sink.h"
#include "ring_source.h"
#include "stream_sink.h"
#include "stream_source.h"
#include "text.h"
#include "viewer_window.h"

// One line on stderr, and nothing left of an unfinished run's output.
static int Fail(RunOutput& output, const std::string& message)
{
    output.Abandon();
    PrintError("preview: " + message);
    return 1;
}

// Rings of frames shared with the program that started this one, and their wake-ups.
struct Rings {
    std::shared_ptr<FrameRing> in, out;
    std::shared_ptr<RingBell> bell;
    size_t MappedBytes() const { return (in ? in->MappedBytes() : 0) + (out ? out->MappedBytes() : 0); }
};

static std::shared_ptr<FrameRing> OpenRing(const std::string& option, std::string* error)
{
    auto ring = std::make_shared<FrameRing>();
    if (!ring->Open(option.substr(sizeof ring_layout::kPrefix - 1), error))
        return nullptr;
    if (ring->Width() > kMaxSide || ring->Height() > kMaxSide ||
        int64_t(ring->Width()) * ring->Height() > kMaxPixels) {
        *error = Printf("ring %s: frames of %dx%d, beyond %d pixels each way or %d in all", ring->Path().c_str(),
                        int(ring->Width()), int(ring->Height()), int(kMaxSide), int(kMaxPixels));
        return nullptr;
    }
    return ring;
}

// Standard input and output carry the wake-ups: the bell keeps a handle of
// its own for output, and every line goes to stderr.
static bool OpenRings(const PreviewOptions& options, HANDLE output, Rings* rings, std::string* error)
{
    if (NamesRing(options.inputPattern) && !(rings->in = OpenRing(options.inputPattern, error)))
        return false;
    if (NamesRing(options.outDir) && !(rings->out = OpenRing(options.outDir, error)))
        return false;
    if (!rings->in && !rings->out)
        return true;
    rings->bell = std::make_shared<RingBell>(GetStdHandle(STD_INPUT_HANDLE), output);
    for (FrameRing* ring : {rings->in.get(), rings->out.get()})
        if (ring)
            ring->Store(ring_layout::kWordAttached, 1);
    rings->bell->Ring();
    return true;
}

// Where the frames come from; a stream also by its own type, which starts
// reading once the filter's reach is known and counts where it kept frames.
struct OpenedSource {
    std::unique_ptr<FrameSource> source;
    StreamSource* stream = nullptr;
    int32_t firstNumber = 0;  // the input's own number of its first frame
};

static OpenedSource FromStream(std::unique_ptr<StreamSource> stream)
{
    OpenedSource opened;
    opened.stream = stream.get();
    opened.source = std::move(stream);
    return opened;
}

// The frames come from standard input or a ring, from the numbered files
// given, or else from the built-in clip; no source, with a reason, when they cannot.
static OpenedSource OpenSource(const PreviewOptions& options, const Rings& rings, const MemoryPlan& plan,
                               std::string* error)
{
    if (rings.in)
        return FromStream(std::make_unique<StreamSource>(RingInput(rings.in, rings.bell), rings.in->Width(),
                                                         rings.in->Height(), options.frames, plan));
    if (options.inputPattern == "-") {
        HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
        DWORD mode;
        if (input == INVALID_HANDLE_VALUE || !input || GetConsoleMode(input, &mode)) {
            *error = "--input -: standard input is not a stream of frames; pipe raw BGRA frames into it";
            return OpenedSource();
        }
        return FromStream(std::make_unique<StreamSource>(PipeInput(input, options.width, options.height),
                                                         options.width, options.height, options.frames, plan));
    }
    OpenedSource opened;
    if (options.inputPattern.empty()) {
        opened.source = std::make_unique<BuiltinClip>(options.width, options.height,
                                                      options.frames > 0 ? options.frames : kBuiltinClipFrames,
                                                      options.fields);
        return opened;
    }
    auto sequence = std::make_unique<ImageSequence>();
    if (!sequence->Open(options.inputPattern, options.frames, options.start, error))
        return opened;
    opened.firstNumber = sequence->FirstNumber();
    unsigned cores = std::thread::hardware_concurrency();
    opened.source = std::make_unique<DecodeAhead>(std::move(sequence),
                                                  options.view ? ViewerDecoders(cores) : FilePathDecoders(cores));
    return opened;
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

// Renders every frame into the sink, in order; a stream's frames as they come.
static bool RenderAll(RenderSession& session, FrameSource& source, FrameSink& sink, RunOutput& output,
                      int32_t firstNumber, std::string* error)
{
    Progress progress(source.FrameCount());
    int32_t n = 0;
    for (; source.HasFrame(n, error); ++n) {
        // Straight into the sink's memory where it has room for it, which saves a copy.
        uint32_t* place = sink.Place(n, error);
        if (!place && !error->empty()) {
            progress.Finish();
            return false;
        }
        Image frame;
        if (!(place ? session.RenderFrameInto(n, place, error) : session.RenderFrame(n, &frame, error))) {
            // By the number its file takes, as the input's are named.
            *error = Printf("output frame %lld: ", (long long)(firstNumber + int64_t(n))) + *error;
            progress.Finish();
            return false;
        }
        bool written = output.Locked(
            [&] { return place ? sink.Placed(n, error) : sink.Write(n, std::move(frame), error); });
        if (!written) {
            progress.Finish();
            return false;
        }
        progress.Update(n + 1);
    }
    progress.Finish();
    if (!error->empty())
        return false;
    if (n == 0) {
        *error = "the input held no frames";
        return false;
    }
    if (!output.Locked([&] { return sink.Finish(error); }))
        return false;
    output.Complete();
    return true;
}

// The time base the filter is given, as its record carries it.
static std::string TimeBaseNote(const TimeBase& time)
{
    return Printf(" (time scale %ld, %s duration %ld)", long(time.timeScale), time.fields ? "field" : "frame",
                  long(time.frameDuration));
}

// How --rate reads each of a list of rates, for a program that starts the
// preview and must give ffmpeg the same rate: one rule, kept here.
static int PrintTimeBases(const std::string& list)
{
    for (size_t start = 0; start <= list.size();) {
        size_t comma = list.find(',', start);
        std::string text = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        FrameRate rate;
        std::string error;
        PrintOut(ParseFrameRate(text, &rate, &error)
                     ? Printf("%s %ld %ld", text.c_str(), long(rate.timeScale), long(rate.frameDuration))
                     : text + " - " + error);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return 0;
}

// Standard output carries the frames or the rings' wake-ups and nothing else:
// the sink or the bell keeps a handle of its own, and every line, the C
// library's too, goes to stderr. *output is the handle for the frames.
static bool KeepStandardOutputForFrames(HANDLE* output, std::string* error)
{
    if (!DuplicateHandle(GetCurrentProcess(), *output, GetCurrentProcess(), output, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        *error = "--out -: standard output cannot be used (" + SystemMessage(GetLastError()) + ")";
        return false;
    }
    SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
    _dup2(2, 1);
    return true;
}

// Where the rendered frames go: the output ring, standard output, or a
// folder of PNG files (*folder then); none for the viewer, which writes no run.
static bool OpenSink(const PreviewOptions& options, const Rings& rings, HANDLE output, const FrameSource& source,
                     int32_t firstNumber, const MemoryPlan& plan, std::unique_ptr<FrameSink>* sink,
                     PngFolderSink** folder, std::string* error)
{
    *folder = nullptr;
    if (rings.out) {
        if (rings.out->Width() != source.Width() || rings.out->Height() != source.Height()) {
            *error = Printf("ring %s holds frames of %dx%d, the input's are %dx%d", rings.out->Path().c_str(),
                            int(rings.out->Width()), int(rings.out->Height()), int(source.Width()),
                            int(source.Height()));
            return false;
        }
        *sink = std::make_unique<RingSink>(rings.out, rings.bell);
    } else if (options.outDir == "-") {
        *sink = std::make_unique<StreamSink>(output);
    } else if (!options.view) {
        auto png = std::make_unique<PngFolderSink>(options.outDir, firstNumber, source.Width(), source.Height(),
                                                   source.FrameCount(), plan.writers, plan.queued);
        if (!CheckOutput(options, *png, error))
            return false;
        *folder = png.get();
        *sink = std::move(png);
    }
    return true;
}

// The run's last line: how many frames in how long, where they went, and
// where a stream's input frames were kept.
static std::string RunSummary(int32_t frames, double seconds, const PngFolderSink* folder, const Rings& rings,
                              const StreamSource* stream)
{
    std::string where;
    if (folder) {
        where = "and the contact sheet " + folder->SheetPath() + (folder->SheetSampled() ? " (a sample of the frames)" : "");
        if (folder->ReplacedFrames() >= 0)
            where += "; it replaced an earlier run of " + CountOf(folder->ReplacedFrames(), "frame");
    } else {
        where = rings.out ? "into the output ring" : "to standard output";
    }
    if (stream) {
        where += "; kept " + CountOf(stream->MemoryFrames(), "input frame") + " in memory";
        if (stream->SpillFrames())
            where += " and " + CountOf(stream->SpillFrames(), "frame") + " in a spill file";
    }
    return Printf("wrote %s in %.1f s (%.1f fps) %s", CountOf(frames, "frame").c_str(), seconds,
                  seconds > 0 ? frames / seconds : 0.0, where.c_str());
}

static int RunPlanned(const PreviewOptions& options, RunOutput& run, MemoryPlan* plan)
{
    std::string error;
    if (options.dialog && !DisplayAvailable())
        return Fail(run, "--dialog needs a display (run under xvfb-run or a desktop)");
    if (options.view && !DisplayAvailable())
        return Fail(run, "--view needs a display (run under xvfb-run or a desktop)");
    bool ringIo = NamesRing(options.inputPattern) || NamesRing(options.outDir);
    run.SetKind(options.outDir == "-"         ? RunOutput::Kind::Stream
                : NamesRing(options.outDir) ? RunOutput::Kind::Ring
                                            : RunOutput::Kind::Folder);
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if ((options.outDir == "-" || ringIo) && !KeepStandardOutputForFrames(&output, &error))
        return Fail(run, error);
    Rings rings;
    if (!OpenRings(options, output, &rings, &error))
        return Fail(run, error);
    // Planned once the frames' size is known: a stream's is given, a clip tells its own.
    auto planFor = [&](int32_t width, int32_t height) {
        return PlanMemory(width, height, ReadsNumberedImages(options), options.cacheMegabytes,
                          std::thread::hardware_concurrency(), plan, &error, rings.MappedBytes());
    };
    bool fromStream = options.inputPattern == "-" || rings.in;
    if (fromStream && !planFor(rings.in ? rings.in->Width() : options.width,
                               rings.in ? rings.in->Height() : options.height))
        return Fail(run, error);
    OpenedSource opened = OpenSource(options, rings, *plan, &error);
    if (!opened.source)
        return Fail(run, error);
    FrameSource& source = *opened.source;
    if (!fromStream && !planFor(source.Width(), source.Height()))
        return Fail(run, error);
    std::unique_ptr<FrameSink> sink;
    PngFolderSink* folder = nullptr;
    if (!OpenSink(options, rings, output, source, opened.firstNumber, *plan, &sink, &folder, &error))
        return Fail(run, error);

    RenderSession session;
    session.SetMemoryPlan(*plan);
    bool cancelled = false;
    if (!session.Open(source, options, &error, &cancelled))
        return Fail(run, error);
    if (opened.stream && !opened.stream->Start(session.ReachFrames(), &error))
        return Fail(run, error);
    PrintOut(Printf("%s; %s at %s fps%s%s", session.DescribeFilter().c_str(), source.Describe().c_str(),
                    options.rate.name.c_str(), TimeBaseNote(session.Time()).c_str(),
                    options.fields ? ", field rendering" : ""));
    if (options.view)
        return RunViewer(session, options, opened.firstNumber);

    // Started and watched in one step: an interruption in between finds the folder's start to remove.
    bool started = run.Locked([&] {
        if (folder && !folder->Start(&error))
            return false;
        run.Start(sink.get());
        return true;
    });
    if (!started)
        return Fail(run, error);
    DWORD start = GetTickCount();
    if (!RenderAll(session, source, *sink, run, opened.firstNumber, &error))
        return Fail(run, error);

    for (const std::string& warning : session.Warnings())
        PrintError("preview: warning: " + warning);
    PrintOut(RunSummary(session.FrameCount(), (GetTickCount() - start) / 1000.0, folder, rings, opened.stream));
    return 0;
}

static int Run(const PreviewOptions& options, RunOutput& run)
{
    MemoryPlan plan;  // made once the frames' size is known
    try {
        return RunPlanned(options, run, &plan);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    // Outside the session, which words its own: the cache held its start at least.
    return Fail(run, NotEnoughMemory(plan, plan.cacheStart));
}

int wmain(int argc, wchar_t** argv)
{
    RunOutput run;
    InstallCrashReport();
    run.Install();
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
            PrintOut(UsageText().c_str());
            return 0;
        }
        if (!options.timeBaseQuery.empty())
            return PrintTimeBases(options.timeBaseQuery);
        return Run(options, run);
    } catch (const std::bad_alloc&) {
        return Fail(run, NotEnoughMemory(MemoryPlan(), 0));
    } catch (const std::length_error&) {
        return Fail(run, NotEnoughMemory(MemoryPlan(), 0));
    } catch (const std::exception& failure) {
        return Fail(run, std::string("internal error: ") + failure.what() + "; nothing written");
    } catch (...) {
        return Fail(run, "internal error; nothing written");
    }
}
