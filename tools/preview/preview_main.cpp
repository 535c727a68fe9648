// preview.exe: renders a clip through a filter plug-in, as the editor would,
// into numbered PNG frames and a contact sheet.
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "contact_sheet.h"
#include "crash_report.h"
#include "frame_writer.h"
#include "image_files.h"
#include "options.h"
#include "progress.h"
#include "render_session.h"
#include "text.h"

static std::vector<std::string> writtenFiles;

// An unfinished run leaves nothing that could pass for its output.
static void RemoveWrittenFiles()
{
    for (const std::string& path : writtenFiles)
        RemoveFile(path);
    writtenFiles.clear();
}

static int Fail(const std::string& message)
{
    RemoveWrittenFiles();
    PrintError("preview: " + message);
    return 1;
}

static std::string FrameFile(const std::string& outDir, int32_t index)
{
    return JoinPath(outDir, Printf("%04ld.png", long(index)));
}

static bool PrepareOutput(const std::string& outDir, std::string* error)
{
    if (!MakeFolders(outDir, error))
        return false;
    std::wstring probe = Widen(JoinPath(outDir, ".preview-probe"));
    HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = outDir + ": cannot write there (" + SystemMessage(GetLastError()) + ")";
        return false;
    }
    CloseHandle(file);
    // An older sheet would vouch for frames this run has not written yet.
    RemoveFile(JoinPath(outDir, "sheet.png"));
    return true;
}

// Renders every frame on this thread and writes them on others; when it
// returns, every write has ended.
static bool RenderAll(RenderSession& session, const std::string& outDir, ContactSheet* sheet, std::string* error)
{
    int32_t frames = session.FrameCount();
    Progress progress(frames);
    FrameWriter writer;
    for (int32_t n = 0; n < frames; ++n) {
        Image frame;
        if (!session.RenderFrame(n, &frame, error)) {
            *error = Printf("frame %ld: ", long(n)) + *error;
            std::string writeError;
            writer.Finish(&writeError);
            progress.Finish();
            return false;
        }
        sheet->Add(n, frame);
        std::string path = FrameFile(outDir, n);
        writtenFiles.push_back(path);
        if (!writer.Write(path, std::move(frame)))
            break;
        progress.Update(n + 1);
    }
    bool written = writer.Finish(error);
    progress.Finish();
    return written;
}

static int Run(const PreviewOptions& options)
{
    std::string error;
    if (!PrepareOutput(options.outDir, &error))
        return Fail(error);

    RenderSession session;
    bool cancelled = false;
    if (!session.Open(options, &error, &cancelled))
        return Fail(error);
    PrintOut(Printf("%s; %s at %s fps%s", session.DescribeFilter().c_str(), session.ClipInUse().Describe().c_str(),
                    options.rate.name.c_str(), options.fields ? ", field rendering" : ""));

    const Clip& clip = session.ClipInUse();
    ContactSheet sheet(clip.Width(), clip.Height(), session.FrameCount());
    DWORD start = GetTickCount();
    if (!RenderAll(session, options.outDir, &sheet, &error))
        return Fail(error);
    std::string sheetPath = JoinPath(options.outDir, "sheet.png");
    if (!WritePng(sheetPath, sheet.Sheet(), &error))
        return Fail(error);
    writtenFiles.clear();

    // Frames past the end from an earlier, longer run are not this run's.
    int32_t frames = session.FrameCount();
    for (int32_t n = frames; FileExists(FrameFile(options.outDir, n)); ++n)
        RemoveFile(FrameFile(options.outDir, n));

    for (const std::string& warning : session.Warnings())
        PrintError("preview: warning: " + warning);
    double seconds = (GetTickCount() - start) / 1000.0;
    PrintOut(Printf("wrote %ld frames in %.1f s (%.1f fps) and the contact sheet %s", long(frames), seconds,
                    seconds > 0 ? frames / seconds : 0.0, sheetPath.c_str()));
    return 0;
}

int wmain(int argc, wchar_t** argv)
{
    InstallCrashReport();
    SetCrashCleanup(RemoveWrittenFiles);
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
