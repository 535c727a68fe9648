// A headless OBS of our own: libobs itself on software OpenGL (run under
// Xvfb), the module opened as OBS opens it, and a table of rows, each a
// source of the driver's that pushes frames of one format to the filter in
// lockstep (one frame pushed after the last has left the chain, the source
// unbuffered), some left out or after a stall, as the graphics thread drops
// them. A capture filter of the driver's after ours takes every frame the
// filter put out; each must equal what the native core makes over the
// frames the time rule names, in the same format and planes, bit for bit:
// a position with no frame of its own shows the frame that came last
// before it, and a stall starts a new history.
//
// obs_driver MODULE_FOLDER   (lindqvar-oskeret/, with bin/64bit and data)
//
// Prints a line a row and exits 1 when any row differs.
#include <X11/Xlib.h>
#include <obs-module.h>
#include <obs-nix-platform.h>
#include <obs.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "../../native/aligned_memory.h"
#include "../../native/frame_render.h"
#include "../../native/frame_store.h"
#include "../../obs/frame_formats.h"
#include "../../obs/obs_names.h"
#include "../../registry/filter_registry.h"

namespace {

constexpr uint64_t kFrameStep = 33333333;  // ns: the source runs at 30 fps
constexpr uint64_t kStall = 2000000000;    // ns

enum Drops {
    kNoDrops,
    kEveryThird,  // frames 2, 5, 8, ... never come
    kStallAt13,   // frames from 13 on come two seconds late
};

struct Setting {
    const char* name;
    int value;
};

struct Row {
    const char* filter;  // plug-in name
    std::vector<Setting> settings;
    enum video_format format;
    uint32_t width, height;
    int frames;
    Drops drops;
};

// filter, settings, format, size, frames, drops
const Row kRows[] = {
    {"lindqvar", {}, VIDEO_FORMAT_BGRA, 37, 23, 30, kNoDrops},
    {"lindqvar", {{"interval", 1}, {"count", 8}, {"startLevel", 100}, {"endLevel", 0}}, VIDEO_FORMAT_BGRA, 37, 23, 30, kEveryThird},
    {"lindqvar", {{"interval", 2}, {"count", 6}}, VIDEO_FORMAT_I420, 37, 23, 30, kEveryThird},
    {"lindqvar", {{"interval", 3}, {"count", 4}}, VIDEO_FORMAT_NV12, 36, 22, 30, kStallAt13},
    {"lindqvar", {{"interval", 1}, {"count", 4}}, VIDEO_FORMAT_I010, 37, 23, 24, kEveryThird},
    {"lindqvar", {{"interval", 1}, {"count", 4}}, VIDEO_FORMAT_P010, 36, 22, 24, kNoDrops},
    {"lindqvar", {{"interval", 2}, {"count", 3}}, VIDEO_FORMAT_YUY2, 36, 22, 24, kNoDrops},
    {"lindqvar", {{"interval", 1}, {"count", 3}}, VIDEO_FORMAT_I444, 37, 23, 18, kNoDrops},
    {"lindqvar", {{"interval", 1}, {"count", 3}}, VIDEO_FORMAT_I422, 37, 23, 18, kEveryThird},
    {"oskeret", {{"interval", 4}}, VIDEO_FORMAT_BGRA, 37, 23, 30, kEveryThird},
    {"oskeret", {{"interval", 4}}, VIDEO_FORMAT_I420, 37, 23, 30, kStallAt13},
    {"oskeret", {}, VIDEO_FORMAT_NV12, 36, 22, 30, kNoDrops},
};

bool Comes(Drops drops, int frame) { return !(drops == kEveryThird && frame % 3 == 2); }

uint64_t TimeOf(Drops drops, int frame)
{
    uint64_t time = 5000000000ull + uint64_t(frame) * kFrameStep;
    return drops == kStallAt13 && frame >= 13 ? time + kStall : time;
}

bool NewHistoryAt(Drops drops, int frame) { return frame == 0 || (drops == kStallAt13 && frame == 13); }

// A frame's planes, rows packed as the core keeps frames, each sample a
// pattern of its place, plane and frame number that moves from frame to frame.
std::vector<uint8_t> MadeFrame(const ImageFormat& format, int frame)
{
    std::vector<uint8_t> bytes(PackedFrameBytes(format));
    for (uint32_t p = 0; p < format.planeCount; ++p) {
        uint8_t* plane = bytes.data() + PackedPlaneOffset(format, p);
        for (uint32_t y = 0; y < format.planes[p].rows; ++y)
            for (uint32_t x = 0; x < format.planes[p].rowSamples; ++x) {
                uint32_t value = x * 37 + y * 11 + p * 71 + uint32_t(frame) * 53 + (x * y * 5 + frame) % 7 * 19;
                size_t at = size_t(y) * PlaneRowBytes(format, p);
                if (format.sample == kSampleU8) {
                    plane[at + x] = uint8_t(value);
                } else {
                    uint16_t word = uint16_t(value * 97);
                    memcpy(plane + at + x * 2, &word, 2);
                }
            }
    }
    return bytes;
}

// What the core makes over the frames the time rule names: every position of
// a history rendered in turn, a position without a frame of its own showing
// the last that came before it. The frames that come, in order.
std::vector<std::vector<uint8_t>> Expected(const Row& row, const FilterDescription& filter, const void* block,
                                           const ImageFormat& format)
{
    std::vector<std::vector<uint8_t>> outputs;
    FrameStore* store = NewFrameStore(filter, kPushStore, StoreLog{nullptr, nullptr});
    FrameRenderer* renderer = NewFrameRenderer();
    ConfigureStore(store, format);
    SetStoreReach(store, ReachOf(filter, block), 0);
    std::vector<uint8_t> shown;
    int64_t position = 0;
    for (int frame = 0; frame < row.frames; ++frame) {
        if (NewHistoryAt(row.drops, frame)) {
            ForgetFrames(store);
            position = 0;
        }
        if (Comes(row.drops, frame))
            shown = MadeFrame(format, frame);
        std::vector<uint8_t> in = shown, out(in.size());
        RenderRequest request{};
        request.block = block;
        request.position = position++;
        request.current = PackedImage(format, in.data());
        request.out = PackedImage(format, out.data());
        RenderPosition(renderer, store, request);
        if (Comes(row.drops, frame))
            outputs.push_back(out);
    }
    DeleteFrameRenderer(renderer);
    DeleteFrameStore(store);
    return outputs;
}

// The frames the capture filter took, as they left our filter.
struct Capture {
    std::mutex lock;
    std::condition_variable arrived;
    ImageFormat format{};
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint64_t> times;
};
Capture* gCapture;

obs_source_frame* CaptureFrame(void*, obs_source_frame* frame)
{
    std::lock_guard<std::mutex> hold(gCapture->lock);
    const ImageFormat& format = gCapture->format;
    std::vector<uint8_t> bytes(PackedFrameBytes(format));
    CopyImage(format, PackedImage(format, bytes.data()), ImageOfFrame(format, frame->data, frame->linesize));
    gCapture->frames.push_back(std::move(bytes));
    gCapture->times.push_back(frame->timestamp);
    gCapture->arrived.notify_all();
    return frame;
}

void RegisterDriverTypes()
{
    obs_source_info source{};
    source.id = "driver_frames";
    source.type = OBS_SOURCE_TYPE_INPUT;
    source.output_flags = OBS_SOURCE_ASYNC_VIDEO;
    source.get_name = [](void*) { return "Driver frames"; };
    source.create = [](obs_data_t*, obs_source_t*) -> void* { return gCapture; };
    source.destroy = [](void*) {};
    obs_register_source(&source);

    obs_source_info capture{};
    capture.id = "driver_capture";
    capture.type = OBS_SOURCE_TYPE_FILTER;
    capture.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_ASYNC;
    capture.get_name = [](void*) { return "Driver capture"; };
    capture.create = [](obs_data_t*, obs_source_t*) -> void* { return gCapture; };
    capture.destroy = [](void*) {};
    capture.filter_video = CaptureFrame;
    obs_register_source(&capture);
}

std::string Describe(const Row& row)
{
    std::string text = std::string(row.filter) + " " + FormatName(row.format) + " " + std::to_string(row.width) + "x" +
                       std::to_string(row.height);
    for (const Setting& s : row.settings)
        text += " " + std::string(s.name) + "=" + std::to_string(s.value);
    text += row.drops == kEveryThird ? ", every third frame missing" : row.drops == kStallAt13 ? ", a 2 s stall" : "";
    return text;
}

// The first sample that differs, as plane, row, sample, got and expected.
std::string FirstDifference(const ImageFormat& format, const std::vector<uint8_t>& got, const std::vector<uint8_t>& want)
{
    for (uint32_t p = 0; p < format.planeCount; ++p) {
        size_t rowBytes = PlaneRowBytes(format, p), start = PackedPlaneOffset(format, p);
        for (uint32_t y = 0; y < format.planes[p].rows; ++y)
            for (size_t x = 0; x < rowBytes; ++x) {
                size_t at = start + y * rowBytes + x;
                if (got[at] != want[at])
                    return "plane " + std::to_string(p) + " row " + std::to_string(y) + " byte " + std::to_string(x) +
                           ": got " + std::to_string(got[at]) + ", expected " + std::to_string(want[at]);
            }
    }
    return "the same";
}

bool RunRow(const Row& row)
{
    const FilterDescription* filter = FilterByPluginName(row.filter);
    ImageFormat format{};
    if (!filter || !FormatOfFrame(row.format, row.width, row.height, &format)) {
        printf("FAIL %s: no such filter or format\n", Describe(row).c_str());
        return false;
    }
    {
        std::lock_guard<std::mutex> hold(gCapture->lock);
        gCapture->format = format;
        gCapture->frames.clear();
        gCapture->times.clear();
    }
    obs_data_t* settings = obs_data_create();
    uint32_t block[kMaxBlockFields] = {};
    for (uint32_t f = 0; f < filter->fieldCount; ++f)
        WriteParam(block, filter->fields[f].param, filter->fields[f].param.defaultValue);
    for (const Setting& s : row.settings) {
        obs_data_set_int(settings, s.name, s.value);
        for (uint32_t f = 0; f < filter->fieldCount; ++f)
            if (strcmp(filter->fields[f].param.name, s.name) == 0)
                WriteParam(block, filter->fields[f].param, uint32_t(s.value));
    }

    obs_source_t* source = obs_source_create("driver_frames", "frames", nullptr, nullptr);
    obs_source_t* ours = obs_source_create_private(AsyncFilterId(*filter).c_str(), "filter", settings);
    obs_source_t* capture = obs_source_create_private("driver_capture", "capture", nullptr);
    obs_data_release(settings);
    if (!source || !ours || !capture) {
        printf("FAIL %s: libobs made no %s\n", Describe(row).c_str(), !ours ? "filter of ours" : "driver source");
        return false;
    }
    obs_source_filter_add(source, ours);
    obs_source_filter_add(source, capture);
    obs_source_set_async_unbuffered(source, true);
    obs_set_output_source(0, source);

    bool ok = true;
    size_t pushed = 0;
    std::vector<uint64_t> times;
    for (int frame = 0; frame < row.frames && ok; ++frame) {
        if (!Comes(row.drops, frame))
            continue;
        // Rows padded beyond the samples, as libobs's own frames are.
        std::vector<uint8_t> packed = MadeFrame(format, frame);
        std::vector<std::vector<uint8_t>> planes(format.planeCount);
        obs_source_frame out{};
        for (uint32_t p = 0; p < format.planeCount; ++p) {
            size_t rowBytes = PlaneRowBytes(format, p), padded = (rowBytes + 16 + 31) / 32 * 32;
            planes[p].assign(padded * format.planes[p].rows, 0xa5);
            for (uint32_t y = 0; y < format.planes[p].rows; ++y)
                memcpy(planes[p].data() + y * padded, packed.data() + PackedPlaneOffset(format, p) + y * rowBytes, rowBytes);
            out.data[p] = planes[p].data();
            out.linesize[p] = uint32_t(padded);
        }
        out.width = row.width;
        out.height = row.height;
        out.format = row.format;
        out.timestamp = TimeOf(row.drops, frame);
        video_format_get_parameters_for_format(VIDEO_CS_709, VIDEO_RANGE_PARTIAL, row.format, out.color_matrix,
                                               out.color_range_min, out.color_range_max);
        times.push_back(out.timestamp);
        obs_source_output_video(source, &out);
        ++pushed;
        std::unique_lock<std::mutex> wait(gCapture->lock);
        if (!gCapture->arrived.wait_for(wait, std::chrono::seconds(10), [&] { return gCapture->frames.size() == pushed; })) {
            printf("FAIL %s: frame %d never left the filter chain\n", Describe(row).c_str(), frame);
            ok = false;
        }
    }

    obs_set_output_source(0, nullptr);
    obs_source_filter_remove(source, capture);
    obs_source_filter_remove(source, ours);
    obs_source_release(capture);
    obs_source_release(ours);
    obs_source_release(source);
    if (!ok)
        return false;

    std::vector<std::vector<uint8_t>> want = Expected(row, *filter, block, format);
    std::lock_guard<std::mutex> hold(gCapture->lock);
    for (size_t i = 0; i < want.size(); ++i) {
        if (gCapture->times[i] != times[i]) {
            printf("FAIL %s: output %zu has time %llu, pushed %llu\n", Describe(row).c_str(), i,
                   (unsigned long long)gCapture->times[i], (unsigned long long)times[i]);
            return false;
        }
        if (gCapture->frames[i] != want[i]) {
            printf("FAIL %s: output %zu (of %zu) differs, %s\n", Describe(row).c_str(), i, want.size(),
                   FirstDifference(format, gCapture->frames[i], want[i]).c_str());
            return false;
        }
    }
    printf("ok   %s: %zu frames the same\n", Describe(row).c_str(), want.size());
    return true;
}

// libobs's own lines stay out of the rows' report unless they warn.
void LogLine(int level, const char* format, va_list args, void*)
{
    if (level > LOG_WARNING)
        return;
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
}

bool StartObs(const char* moduleFolder)
{
    base_set_log_handler(LogLine, nullptr);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        fprintf(stderr, "obs_driver: needs a display (run under xvfb-run)\n");
        return false;
    }
    obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
    obs_set_nix_platform_display(display);
    if (!obs_startup("en-US", nullptr, nullptr)) {
        fprintf(stderr, "obs_driver: obs_startup failed\n");
        return false;
    }
    obs_video_info video{};
    video.graphics_module = "libobs-opengl";
    video.fps_num = 60;
    video.fps_den = 1;
    video.base_width = video.output_width = 64;
    video.base_height = video.output_height = 36;
    video.output_format = VIDEO_FORMAT_BGRA;
    video.gpu_conversion = true;
    video.colorspace = VIDEO_CS_709;
    video.range = VIDEO_RANGE_PARTIAL;
    video.scale_type = OBS_SCALE_BILINEAR;
    int reset = obs_reset_video(&video);
    if (reset != OBS_VIDEO_SUCCESS) {
        fprintf(stderr, "obs_driver: obs_reset_video failed (%d)\n", reset);
        return false;
    }
    std::string folder = moduleFolder;
    std::string binary = folder + "/bin/64bit/" OBS_MODULE_NAME ".so", data = folder + "/data";
    obs_module_t* module = nullptr;
    int opened = obs_open_module(&module, binary.c_str(), data.c_str());
    if (opened != MODULE_SUCCESS || !obs_init_module(module)) {
        fprintf(stderr, "obs_driver: cannot load %s (%d)\n", binary.c_str(), opened);
        return false;
    }
    return true;
}

// The module's names as OBS lists them, from its locale texts.
bool NamesShown()
{
    bool ok = true;
    for (size_t i = 0; i < kFilterCount; ++i) {
        std::string id = AsyncFilterId(*kFilters[i]);
        const char* name = obs_source_get_display_name(id.c_str());
        std::string want = std::string(kFilters[i]->displayName) + " " + kFilters[i]->titles.nameEn;
        if (!name || want != name) {
            printf("FAIL %s is listed as \"%s\", expected \"%s\"\n", id.c_str(), name ? name : "(nothing)", want.c_str());
            ok = false;
        }
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: obs_driver MODULE_FOLDER\n");
        return 2;
    }
    Capture capture;
    gCapture = &capture;
    if (!StartObs(argv[1]))
        return 1;
    RegisterDriverTypes();
    bool ok = NamesShown();
    for (const Row& row : kRows)
        ok = RunRow(row) && ok;
    obs_shutdown();
    return ok ? 0 : 1;
}
