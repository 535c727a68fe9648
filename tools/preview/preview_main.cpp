// preview.exe: renders a clip through a filter plug-in, as the editor would,
// into numbered PNG frames and a contact sheet.
#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "builtin_clip.h"
#include "crash_report.h"
#include "image_files.h"
#include "image_sequence.h"
#include "options.h"
#include "png_folder_sink.h"
#include "progress.h"
#include "render_session.h"
#include "text.h"
#include "viewer_window.h"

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
    if (options.inputPattern.empty())
        return std::make_unique<BuiltinClip>(options.width, options.height, options.frames > 0 ? options.frames : 32,
                                             options.fields);
    auto sequence = std::make_unique<ImageSequence>();
    if (!sequence->Open(options.inputPattern, options.frames, -1, error))
        return nullptr;
    *firstNumber = sequence->FirstNumber();
    return sequence;
}

// Renders every frame into the sink, in order.
static bool RenderAll(RenderSession& session, FrameSink& sink, std::string* error)
{
    int32_t frames = session.FrameCount();
    Progress progress(frames);
    for (int32_t n = 0; n < frames; ++n) {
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
    return sink.Finish(error);
}

static int Run(const PreviewOptions& options)
{
    std::string error;
    int32_t firstNumber;
    std::unique_ptr<FrameSource> source = OpenSource(options, &firstNumber, &error);
    if (!source)
        return Fail(error);
    if (!options.view && !MakeFolders(options.outDir, &error))
        return Fail(error);

    RenderSession session;
    bool cancelled = false;
    if (!session.Open(*source, options, &error, &cancelled))
        return Fail(error);
    PrintOut(Printf("%s; %s at %s fps%s", session.DescribeFilter().c_str(), source->Describe().c_str(),
                    options.rate.name, options.fields ? ", field rendering" : ""));
    if (options.view)
        return RunViewer(session, options);

    PngFolderSink sink(options.outDir, firstNumber, source->Width(), source->Height(), session.FrameCount());
    sinkInUse = &sink;
    DWORD start = GetTickCount();
    if (!RenderAll(session, sink, &error))
        return Fail(error);
    sinkInUse = nullptr;

    for (const std::string& warning : session.Warnings())
        PrintError("preview: warning: " + warning);
    int32_t frames = session.FrameCount();
    double seconds = (GetTickCount() - start) / 1000.0;
    PrintOut(Printf("wrote %s in %.1f s (%.1f fps) and the contact sheet %s", CountOf(frames, "frame").c_str(),
                    seconds, seconds > 0 ? frames / seconds : 0.0, sink.SheetPath().c_str()));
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
