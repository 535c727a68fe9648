// Times the preview host at 1920x1080: frames per second of each filter with
// its defaults on the built-in clip, the viewer playing numbered PNG frames at
// 30 fps (frames shown a second), and the host's blendCopy against memcpy of
// the same bytes in the same run.
#include <windows.h>
#include <commctrl.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>

#include "bench_clock.h"
#include "builtin_clip.h"
#include "decode_ahead.h"
#include "frame_writer.h"
#include "image_files.h"
#include "image_sequence.h"
#include "memory_plan.h"
#include "options.h"
#include "render_session.h"
#include "text.h"
#include "viewer_window.h"

enum { kWidth = 1920, kHeight = 1080 };

static std::string BesideThisProgram(const char* fileName)
{
    wchar_t path[MAX_PATH];
    std::string self = Narrow(std::wstring(path, GetModuleFileNameW(nullptr, path, MAX_PATH)));
    return self.substr(0, self.find_last_of("\\/") + 1) + fileName;
}

// Frames per second over frames rendered one after another: first with the
// clip's frames made as they are first asked for, then again from the cache
// (the filter and the host alone), then with each frame written as a PNG.
static bool TimeFilter(const char* fileName, int32_t frames)
{
    PreviewOptions options;
    options.filterPath = BesideThisProgram(fileName);
    options.width = kWidth;
    options.height = kHeight;
    options.frames = frames;
    options.cacheMegabytes = 512;
    BuiltinClip clip(kWidth, kHeight, frames, false);
    RenderSession session;
    std::string error;
    bool cancelled;
    if (!session.Open(clip, options, &error, &cancelled)) {
        fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    Image frame;
    auto renderAll = [&] {
        for (int32_t n = 0; n < frames; ++n)
            session.RenderFrame(n, &frame, &error);
    };
    double first = Seconds(renderAll);
    double cached = Seconds(renderAll);
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    auto png = [&](int32_t n) { return Narrow(temp) + Printf("preview-benchmark-%ld.png", long(n)); };
    double written = Seconds([&] {
        int32_t writers;
        size_t queued;
        PlanWriters(size_t(kWidth) * kHeight * 4, size_t(1) << 30, std::thread::hardware_concurrency(), &writers,
                    &queued);
        FrameWriter writer(writers, queued);  // as preview.exe writes its frames
        for (int32_t n = 0; n < frames; ++n) {
            Image rendered;
            session.RenderFrame(n, &rendered, &error);
            writer.Write(png(n), std::move(rendered));
        }
        writer.Finish(&error);
    });
    for (int32_t n = 0; n < frames; ++n)
        RemoveFile(png(n));
    printf("%-58s %9.1f %9.1f %9.1f\n", session.DescribeFilter().c_str(), frames / first, frames / cached,
           frames / written);
    return true;
}

// The built-in clip's frames as numbered PNG files in a folder of the temp
// folder; the pattern that names them.
static std::string WritePngClip(int32_t frames)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::string folder = Narrow(temp) + Printf("preview-benchmark-clip-%lu", GetCurrentProcessId());
    CreateDirectoryW(Widen(folder).c_str(), nullptr);
    int32_t writers;
    size_t queued;
    PlanWriters(size_t(kWidth) * kHeight * 4, size_t(1) << 30, std::thread::hardware_concurrency(), &writers, &queued);
    FrameWriter writer(writers, queued);
    for (int32_t n = 0; n < frames; ++n) {
        Image frame;
        frame.Resize(kWidth, kHeight);
        RenderBuiltinFrame(frame, n, false);
        writer.Write(folder + Printf("\\%04ld.png", long(n)), std::move(frame));
    }
    std::string error;
    if (!writer.Finish(&error))
        fprintf(stderr, "%s\n", error.c_str());
    return folder + "\\%04d.png";
}

// The viewer as preview.exe --view opens it on the PNG frames, played from
// the first frame to the last at 30 fps: the frames it shows a second (at
// most 30, fewer where decoding, rendering or fitting falls behind).
static bool TimeViewerPlay(const char* fileName, const std::string& pattern)
{
    PreviewOptions options;
    std::string error;
    if (!ParseOptions({BesideThisProgram(fileName), "--input", pattern, "--rate", "30", "--view"}, &options, &error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    auto sequence = std::make_unique<ImageSequence>();
    if (!sequence->Open(pattern, -1, -1, &error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    DecodeAhead source(std::move(sequence), ViewerDecoders(std::thread::hardware_concurrency()));
    RenderSession session;
    bool cancelled;
    ViewerWindow viewer(session, options, 0);
    if (!session.Open(source, options, &error, &cancelled) || !viewer.Open(&error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    auto pumpWhile = [&](const std::function<bool()>& going, const std::function<void()>& each) {
        while (going()) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
                each();
            }
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        }
    };
    pumpWhile([&] { return !viewer.Settled(); }, [] {});
    if (viewer.Looping())
        SendMessageW(viewer.Handle(), WM_KEYDOWN, 'R', 1);
    int32_t last = viewer.ShownFrame(), shown = 0;
    SendMessageW(viewer.Handle(), WM_KEYDOWN, VK_SPACE, 1);
    double seconds = Seconds([&] {
        pumpWhile([&] { return viewer.Playing(); }, [&] {
            if (viewer.ShownFrame() != last) {
                last = viewer.ShownFrame();
                ++shown;
            }
        });
    });
    printf("%-58s %9.1f %9.1f\n", session.DescribeFilter().c_str(), shown / seconds,
           100.0 * shown / (session.FrameCount() - 1));
    DestroyWindow(viewer.Handle());
    return true;
}

// blendCopy through the host's own table, scratch over destination at a level,
// against memcpy of one frame between two other buffers of the host's.
static void TimeBlendCopy(int rounds)
{
    BuiltinClip clip(kWidth, kHeight, 1, false);
    FrameCache cache(clip, 64u << 20, 64u << 20);
    PreviewHost host(cache, kWidth, kHeight, TimeBase{600, 20, false});
    BufferServices* buffers = host.RecordFields().serviceSuites->bufferServices;
    BlendCopyFn blendCopy = host.RecordFields().blitServices->blendCopy;
    BufferRect frame = {0, 0, kWidth, kHeight};
    PixelBuffer source = buffers->newBuffer(&frame);
    PixelBuffer copyFrom = buffers->newBuffer(&frame);
    PixelBuffer dest = host.RecordFields().destBuffer;
    host.RenderInto(0, static_cast<HostBuffer*>(source), frame);
    host.RenderInto(0, static_cast<HostBuffer*>(copyFrom), frame);
    size_t bytes = size_t(kWidth) * kHeight * 4;
    void* to = buffers->getPixels(dest);
    const void* from = buffers->getPixels(copyFrom);

    auto blend = [&] { blendCopy(source, dest, &frame, &frame, kBlendModeLevel | 0x33, 0); };
    auto copy = [&] { memcpy(to, from, bytes); };
    blend();
    copy();
    double bestBlend = 1e30, bestCopy = 1e30;
    for (int i = 0; i < rounds; ++i) {
        bestBlend = std::min(bestBlend, Seconds(blend));
        bestCopy = std::min(bestCopy, Seconds(copy));
    }
    double blendRate = bytes / bestBlend / 1e9, copyRate = bytes / bestCopy / 1e9;
    printf("\n%-40s %9s %9s\n", "one 1920x1080 frame (8.3 MB)", "ms", "GB/s");
    printf("%-40s %9.3f %9.2f\n", "blendCopy (reads two, writes one)", bestBlend * 1e3, blendRate);
    printf("%-40s %9.3f %9.2f\n", "memcpy of the same bytes", bestCopy * 1e3, copyRate);
    printf("%-40s %9s %9.2f\n", "blendCopy / memcpy", "", blendRate / copyRate);
    buffers->disposeBuffer(source);
    buffers->disposeBuffer(copyFrom);
}

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? atoi(argv[1]) : 30;
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_UPDOWN_CLASS};
    InitCommonControlsEx(&controls);

    printf("preview at %dx%d, built-in clip, frames per second:\n", kWidth, kHeight);
    printf("%-58s %9s %9s %9s\n", "filter with its defaults", "render", "cached", "with PNG");
    if (!TimeFilter("Lindqvar.prm", 32) || !TimeFilter("Oskeret.prm", 32))
        return 1;
    const int32_t clipFrames = 150;
    std::string pattern = WritePngClip(clipFrames);
    printf("\nthe viewer playing %ld PNG frames of %dx%d at 30 fps, %u cores, %u decoding threads:\n",
           long(clipFrames), kWidth, kHeight, std::thread::hardware_concurrency(),
           ViewerDecoders(std::thread::hardware_concurrency()));
    printf("%-58s %9s %9s\n", "filter with its defaults", "shown/s", "% shown");
    bool played = TimeViewerPlay("Lindqvar.prm", pattern) && TimeViewerPlay("Oskeret.prm", pattern);
    for (int32_t n = 0; n < clipFrames; ++n)
        RemoveFile(pattern.substr(0, pattern.size() - 8) + Printf("%04ld.png", long(n)));
    RemoveDirectoryW(Widen(pattern.substr(0, pattern.size() - 9)).c_str());
    if (!played)
        return 1;
    TimeBlendCopy(rounds);
    return 0;
}
