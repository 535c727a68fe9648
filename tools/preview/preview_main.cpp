// preview.exe: renders a clip through a filter plug-in, as the editor would,
// into numbered PNG frames and a contact sheet.
#include <windows.h>
#include <commctrl.h>
#include <io.h>

#include <memory>
#include <string>
#include <vector>

#include "builtin_clip.h"
#include "crash_report.h"
#include "decode_ahead.h"
#include "image_files.h"
#include "image_sequence.h"
#include "options.h"
#include "png_folder_sink.h"
#include "progress.h"
#include "render_session.h"
#include "stream_sink.h"
#include "stream_source.h"
#include "text.h"

static FrameSink* sinkInUse;

// An unfinished run leaves nothing that could pass for its output.
static void AbandonOutput()
{
    if (sinkInUse)
        sinkInUse->Abandon();
}

static int Fail(const std::string& message)
{
    AbandonOutput();
    PrintError("preview: " + message);
    return 1;
}

// The frames come from the numbered files given, or else from the built-in clip.
static std::unique_ptr<FrameSource> OpenSource(const PreviewOptions& options, int32_t* firstNumber,
                                               std::string* error)
{
    *firstNumber = 0;
    if (options.inputPattern == "-") {
        HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
        DWORD mode;
        if (input == INVALID_HANDLE_VALUE || !input || GetConsoleMode(input, &mode)) {
            *error = "--input -: standard input is not a stream of frames; pipe raw BGRA frames into it";
            return nullptr;
        }
        return std::make_unique<StreamSource>(input, options.width, options.height, options.frames,
                                              size_t(options.cacheMegabytes) << 20);
    }
    if (options.inputPattern.empty())
        return std::make_unique<BuiltinClip>(options.width, options.height, options.frames > 0 ? options.frames : 32,
                                             options.fields);
    auto sequence = std::make_unique<ImageSequence>();
    if (!sequence->Open(options.inputPattern, options.frames, -1, error))
        return nullptr;
    *firstNumber = sequence->FirstNumber();
    return std::make_unique<DecodeAhead>(std::move(sequence));
}

// Renders every frame into the sink, in order; a stream's frames as they come.
static bool RenderAll(RenderSession& session, FrameSource& source, FrameSink& sink, std::string* error)
{
    Progress progress(source.FrameCount());
    int32_t n = 0;
    for (; source.HasFrame(n, error); ++n) {
        Image frame;
        if (!session.RenderFrame(n, &frame, error)) {
            *error = Printf("frame %ld: ", long(n)) + *error;
            progress.Finish();
            return false;
        }
        if (!sink.Write(n, std::move(frame), error)) {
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
    return sink.Finish(error);
}

// The time base the filter is given, as its record carries it.
static std::string TimeBaseNote(const TimeBase& time)
{
    return Printf(" (time scale %ld, %s duration %ld)", long(time.timeScale), time.fields ? "field" : "frame",
                  long(time.frameDuration));
}

static int Run(const PreviewOptions& options)
{
    std::string error;
    int32_t firstNumber;
    std::unique_ptr<FrameSource> source = OpenSource(options, &firstNumber, &error);
    if (!source)
        return Fail(error);
    bool toStream = options.outDir == "-";
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (toStream) {
        // Standard output carries the frames and nothing else: the sink keeps
        // a handle of its own, and every line, the C library's too, goes to stderr.
        if (!DuplicateHandle(GetCurrentProcess(), output, GetCurrentProcess(), &output, 0, FALSE,
                             DUPLICATE_SAME_ACCESS))
            return Fail("--out -: standard output cannot be used (" + SystemMessage(GetLastError()) + ")");
        SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
        _dup2(2, 1);
    } else if (!MakeFolders(options.outDir, &error)) {
        return Fail(error);
    }

    RenderSession session;
    bool cancelled = false;
    if (!session.Open(*source, options, &error, &cancelled))
        return Fail(error);
    if (options.inputPattern == "-" &&
        !static_cast<StreamSource&>(*source).Start(session.ReachFrames(), &error))
        return Fail(error);
    PrintOut(Printf("%s; %s at %s fps%s%s", session.DescribeFilter().c_str(), source->Describe().c_str(),
                    options.rate.name.c_str(), TimeBaseNote(session.Time()).c_str(),
                    options.fields ? ", field rendering" : ""));

    std::unique_ptr<FrameSink> sink;
    if (toStream)
        sink = std::make_unique<StreamSink>(output);
    else
        sink = std::make_unique<PngFolderSink>(options.outDir, firstNumber, source->Width(), source->Height(),
                                               session.FrameCount());
    sinkInUse = sink.get();
    DWORD start = GetTickCount();
    if (!RenderAll(session, *source, *sink, &error))
        return Fail(error);
    sinkInUse = nullptr;

    for (const std::string& warning : session.Warnings())
        PrintError("preview: warning: " + warning);
    int32_t frames = session.FrameCount();
    double seconds = (GetTickCount() - start) / 1000.0;
    std::string where = toStream ? std::string("to standard output")
                                 : "and the contact sheet " + static_cast<PngFolderSink&>(*sink).SheetPath();
    if (options.inputPattern == "-") {
        const StreamSource& stream = static_cast<StreamSource&>(*source);
        where += "; kept " + CountOf(stream.MemoryFrames(), "input frame") + " in memory";
        if (stream.SpillFrames())
            where += " and " + CountOf(stream.SpillFrames(), "frame") + " in a spill file";
    }
    PrintOut(Printf("wrote %s in %.1f s (%.1f fps) %s", CountOf(frames, "frame").c_str(), seconds,
                    seconds > 0 ? frames / seconds : 0.0, where.c_str()));
    return 0;
}

int wmain(int argc, wchar_t** argv)
{
    InstallCrashReport();
    SetCrashCleanup(AbandonOutput);
    // The filters' dialogs use up-down controls and rely on the host to register them.
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_UPDOWN_CLASS};
    InitCommonControlsEx(&controls);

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
}
