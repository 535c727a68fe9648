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
// Then the GPU filter on a scene (a colour source and a square of the
// driver's that moves with the output's frame time), the output's raw BGRA
// frames taken as they leave: each must lie within GpuTolerance of what
// the core makes over the same scene's frames without the filter, taken
// the same way in a pass before. The GPU mixes in float and rounds each
// pass to the nearest level where the core floors every step.
//
// obs_driver MODULE_FOLDER [--benchmark]   (lindqvar-oskeret/, with bin/64bit and data)
//
// Prints a line a row and exits 1 when any row differs.
#include <X11/Xlib.h>
#include <obs-module.h>
#include <obs-nix-platform.h>
#include <obs.h>
#include <ctype.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../../native/frame_render.h"
#include "../../native/frame_store.h"
#include "../../native/render_plan.h"
#include "../../obs/frame_formats.h"
#include "../../obs/obs_names.h"
#include "../../registry/filter_registry.h"

namespace {

#define IMAGE_SOURCE_MODULE "/usr/lib/x86_64-linux-gnu/obs-plugins/image-source.so"
#define IMAGE_SOURCE_DATA "/usr/share/obs/obs-plugins/image-source"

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
    bool keepFrames = true;  // the benchmark keeps only the times
    uint64_t leftOurs = 0;   // ns, steady clock, as the last frame reached the capture
};
Capture* gCapture;

obs_source_frame* CaptureFrame(void*, obs_source_frame* frame)
{
    uint64_t now = uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count());
    std::lock_guard<std::mutex> hold(gCapture->lock);
    gCapture->leftOurs = now;
    const ImageFormat& format = gCapture->format;
    if (gCapture->keepFrames) {
        std::vector<uint8_t> bytes(PackedFrameBytes(format));
        CopyImage(format, PackedImage(format, bytes.data()), ImageOfFrame(format, frame->data, frame->linesize));
        gCapture->frames.push_back(std::move(bytes));
    }
    gCapture->times.push_back(frame->timestamp);
    gCapture->arrived.notify_all();
    return frame;
}

obs_source_frame* ClockFrame(void*, obs_source_frame* frame);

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

    obs_source_info clock = capture;
    clock.id = "driver_clock";
    clock.get_name = [](void*) { return "Driver clock"; };
    clock.filter_video = ClockFrame;
    obs_register_source(&clock);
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

// The GPU filter's rows: filter, settings, output frames, and the megabytes
// of video memory and of the core's store, when not the defaults.
struct GpuRow {
    const char* filter;
    std::vector<Setting> settings;
    int frames;
    const char* budgetMb;
};

const GpuRow kGpuRows[] = {
    {"lindqvar", {{"interval", 2}, {"count", 4}}, 40, nullptr},
    {"lindqvar", {{"interval", 1}, {"count", 16}, {"startLevel", 60}, {"endLevel", 10}}, 40, nullptr},
    {"oskeret", {{"interval", 3}}, 30, nullptr},
    // A budget of nothing: the current picture alone, every step left out, as the core leaves them out.
    {"lindqvar", {{"interval", 1}, {"count", 4}, {"startLevel", 100}}, 20, "0"},
};

// Levels a sample of the GPU's picture may lie from the core's: the core
// floors after every step, the GPU mixes seven steps a pass in float and
// rounds each pass to the nearest level.
int GpuTolerance(uint32_t steps) { return int(steps) + 1; }

constexpr uint32_t kCanvasWidth = 64, kCanvasHeight = 36;
constexpr uint64_t kOutputStep = 16666666;  // ns: the output runs at 60 fps, as libobs counts it

// The square's place in output frame n.
uint32_t SquareX(int64_t n) { return 2 + uint32_t(n * 3 % 47); }

// The scene at output frame n: the square (12 by 12, at SquareX(n), 10) on the colour.
std::vector<uint8_t> SceneAt(uint32_t background, uint32_t square, int64_t n)
{
    std::vector<uint8_t> picture(size_t(kCanvasWidth) * kCanvasHeight * 4);
    for (uint32_t y = 0; y < kCanvasHeight; ++y)
        for (uint32_t x = 0; x < kCanvasWidth; ++x) {
            bool inside = y >= 10 && y < 22 && x >= SquareX(n) && x < SquareX(n) + 12;
            memcpy(picture.data() + (size_t(y) * kCanvasWidth + x) * 4, inside ? &square : &background, 4);
        }
    return picture;
}

struct Moving {
    std::mutex lock;
    bool started = false;
    uint64_t firstTime = 0;
    std::vector<int64_t> rendered;  // output frames it was drawn in, counted from its first
};
Moving* gMoving;

void MovingRender(void*, gs_effect_t*)
{
    uint64_t time = obs_get_video_frame_time();
    int64_t n;
    {
        std::lock_guard<std::mutex> hold(gMoving->lock);
        if (!gMoving->started) {
            gMoving->started = true;
            gMoving->firstTime = time;
        }
        n = int64_t((time - gMoving->firstTime + kOutputStep / 2) / kOutputStep);
        if (gMoving->rendered.empty() || gMoving->rendered.back() != n)
            gMoving->rendered.push_back(n);
    }
    gs_effect_t* solid = obs_get_base_effect(OBS_EFFECT_SOLID);
    struct vec4 colour;
    vec4_from_rgba(&colour, 0xff30d0f0);
    gs_effect_set_vec4(gs_effect_get_param_by_name(solid, "color"), &colour);
    gs_matrix_push();
    gs_matrix_translate3f(float(SquareX(n)), 10.0f, 0.0f);
    while (gs_effect_loop(solid, "Solid"))
        gs_draw_sprite(nullptr, 0, 12, 12);
    gs_matrix_pop();
}

// The output's frames by output frame, counted from the square's first.
struct Canvas {
    std::mutex lock;
    std::map<int64_t, std::vector<uint8_t>> frames;
};

void CanvasFrame(void* param, struct video_data* frame)
{
    Canvas* canvas = static_cast<Canvas*>(param);
    uint64_t first;
    {
        std::lock_guard<std::mutex> hold(gMoving->lock);
        if (!gMoving->started || frame->timestamp < gMoving->firstTime)
            return;
        first = gMoving->firstTime;
    }
    int64_t n = int64_t((frame->timestamp - first + kOutputStep / 2) / kOutputStep);
    std::vector<uint8_t> bytes(size_t(kCanvasWidth) * kCanvasHeight * 4);
    for (uint32_t y = 0; y < kCanvasHeight; ++y)
        memcpy(bytes.data() + size_t(y) * kCanvasWidth * 4, frame->data[0] + size_t(y) * frame->linesize[0], kCanvasWidth * 4);
    std::lock_guard<std::mutex> hold(canvas->lock);
    canvas->frames[n] = std::move(bytes);
}

void RegisterMovingSquare()
{
    obs_source_info moving{};
    moving.id = "driver_moving";
    moving.type = OBS_SOURCE_TYPE_INPUT;
    moving.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_CUSTOM_DRAW;  // it draws with an effect of its own
    moving.get_name = [](void*) { return "Driver square"; };
    moving.create = [](obs_data_t*, obs_source_t*) -> void* { return gMoving; };
    moving.destroy = [](void*) {};
    moving.get_width = [](void*) { return kCanvasWidth; };
    moving.get_height = [](void*) { return kCanvasHeight; };
    moving.video_render = MovingRender;
    obs_register_source(&moving);
}

// One pass of the scene for frames output frames, with the filter of that
// id on it (none for nullptr): the output's frames, and the frames the
// scene was drawn in.
bool ScenePass(const char* filterId, obs_data_t* settings, int frames, Canvas* canvas, std::vector<int64_t>* rendered)
{
    {
        std::lock_guard<std::mutex> hold(gMoving->lock);
        gMoving->started = false;
        gMoving->rendered.clear();
    }
    obs_scene_t* scene = obs_scene_create_private("scene");
    obs_data_t* colourSettings = obs_data_create();
    obs_data_set_int(colourSettings, "color", 0xff805030);
    obs_data_set_int(colourSettings, "width", kCanvasWidth);
    obs_data_set_int(colourSettings, "height", kCanvasHeight);
    obs_source_t* colour = obs_source_create_private("color_source_v3", "colour", colourSettings);
    obs_data_release(colourSettings);
    obs_source_t* moving = obs_source_create_private("driver_moving", "square", nullptr);
    obs_source_t* ours = filterId ? obs_source_create_private(filterId, "filter", settings) : nullptr;
    if (!colour || !moving || (filterId && !ours)) {
        printf("FAIL libobs made no %s\n", !colour ? "colour source (image-source module)" : !moving ? "square" : filterId);
        return false;
    }
    obs_scene_add(scene, colour);
    obs_scene_add(scene, moving);
    if (ours)
        obs_source_filter_add(obs_scene_get_source(scene), ours);
    obs_add_raw_video_callback(nullptr, CanvasFrame, canvas);
    obs_set_output_source(0, obs_scene_get_source(scene));
    bool done = false;
    for (int wait = 0; wait < 3000 && !done; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::lock_guard<std::mutex> hold(canvas->lock);
        done = !canvas->frames.empty() && canvas->frames.rbegin()->first >= frames + 4;
    }
    obs_set_output_source(0, nullptr);
    obs_remove_raw_video_callback(CanvasFrame, canvas);
    if (ours) {
        obs_source_filter_remove(obs_scene_get_source(scene), ours);
        obs_source_release(ours);
    }
    obs_source_release(moving);
    obs_source_release(colour);
    obs_scene_release(scene);
    std::lock_guard<std::mutex> hold(gMoving->lock);
    *rendered = gMoving->rendered;
    if (!done)
        printf("FAIL the output gave %zu frames in 30 s\n", canvas->frames.size());
    return done;
}

// The core's line of a short budget, which a row with one asks for.
void QuietLine(void*, const char*) {}

bool RunGpuRow(const GpuRow& row)
{
    const FilterDescription* filter = FilterByPluginName(row.filter);
    std::string name = std::string(row.filter) + " GPU on a scene";
    for (const Setting& s : row.settings)
        name += " " + std::string(s.name) + "=" + std::to_string(s.value);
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
    std::string video = std::string(NamesOf(*filter).plugin) + "_VIDEO_MEMORY_MB";
    for (char& c : video)
        c = char(toupper(c));
    if (row.budgetMb) {
        name += ", budget " + std::string(row.budgetMb) + " MB";
        setenv(video.c_str(), row.budgetMb, 1);
        setenv(NamesOf(*filter).memoryVariable, row.budgetMb, 1);
    }
    Canvas plain, filtered;
    std::vector<int64_t> plainRendered, rendered;
    bool passed = ScenePass(nullptr, nullptr, row.frames, &plain, &plainRendered) &&
                  ScenePass(GpuFilterId(*filter).c_str(), settings, row.frames, &filtered, &rendered);
    obs_data_release(settings);
    unsetenv(video.c_str());
    if (!passed) {
        unsetenv(NamesOf(*filter).memoryVariable);
        return false;
    }

    // The scene's picture at each output frame, from its two colours as the
    // pass without the filter showed them: every frame of that pass must be
    // it (a loaded machine's output may skip a frame, which this fills).
    if (plain.frames.empty()) {
        printf("FAIL %s: the pass without the filter gave no frames\n", name.c_str());
        return false;
    }
    const auto& first = *plain.frames.begin();
    uint32_t background, square;
    memcpy(&background, first.second.data(), 4);
    memcpy(&square, first.second.data() + (size_t(11) * kCanvasWidth + SquareX(first.first) + 1) * 4, 4);
    for (const auto& frame : plain.frames)
        if (frame.second != SceneAt(background, square, frame.first)) {
            printf("FAIL %s: output frame %lld without the filter is not the square on the colour\n", name.c_str(),
                   (long long)frame.first);
            return false;
        }

    // The core over those pictures, every output frame in turn, one the
    // scene was not drawn in showing the last it was.
    ImageFormat format = PackedFormat(kCanvasWidth, kCanvasHeight, 4, kSampleU8);
    FrameStore* store = NewFrameStore(*filter, kPushStore, StoreLog{QuietLine, nullptr});
    unsetenv(NamesOf(*filter).memoryVariable);
    FrameRenderer* renderer = NewFrameRenderer();
    ConfigureStore(store, format);
    SetStoreReach(store, ReachOf(*filter, block), 0);
    bool ok = true;
    int worst = 0, compared = 0;
    std::vector<uint8_t> shown;
    for (int64_t n = 0; n <= row.frames && ok; ++n) {
        bool drawn = std::find(rendered.begin(), rendered.end(), n) != rendered.end();
        if (drawn)
            shown = SceneAt(background, square, n);
        if (shown.empty())
            continue;
        std::vector<uint8_t> in = shown, out(in.size());
        RenderRequest request{};
        request.block = block;
        request.position = n;
        request.current = PackedImage(format, in.data());
        request.out = PackedImage(format, out.data());
        RenderPosition(renderer, store, request);
        auto got = filtered.frames.find(n);
        if (!drawn || got == filtered.frames.end())
            continue;
        RenderPlan plan;
        PlanFrame(*filter, block, n, false, &plan);
        int tolerance = GpuTolerance(plan.stepCount), frameWorst = 0;
        size_t at = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            int difference = abs(int(got->second[i]) - int(out[i]));
            if (difference > frameWorst) {
                frameWorst = difference;
                at = i;
            }
        }
        worst = std::max(worst, frameWorst);
        ++compared;
        if (frameWorst > tolerance) {
            printf("FAIL %s: output frame %lld lies %d levels from the core's at pixel (%zu, %zu) channel %zu "
                   "(got %d, expected %d; %d allowed)\n",
                   name.c_str(), (long long)n, frameWorst, at / 4 % kCanvasWidth, at / 4 / kCanvasWidth, at % 4,
                   got->second[at], out[at], tolerance);
            ok = false;
        }
    }
    DeleteFrameRenderer(renderer);
    DeleteFrameStore(store);
    if (ok && compared < row.frames / 2) {
        printf("FAIL %s: only %d output frames to compare\n", name.c_str(), compared);
        ok = false;
    }
    // A scene that stands still, or a filter that changed nothing (unless its
    // budget holds nothing), would pass the comparison and prove nothing.
    std::set<std::vector<uint8_t>> distinct;
    int changed = 0;
    for (const auto& frame : plain.frames)
        distinct.insert(frame.second);
    for (const auto& frame : filtered.frames) {
        auto plainFrame = plain.frames.find(frame.first);
        changed += plainFrame != plain.frames.end() && plainFrame->second != frame.second;
    }
    if (ok && (distinct.size() < size_t(row.frames) / 2 || (!row.budgetMb && changed < row.frames / 2))) {
        printf("FAIL %s: %zu different pictures of the scene, %d changed by the filter\n", name.c_str(), distinct.size(), changed);
        ok = false;
    }
    if (ok)
        printf("ok   %s: %d frames within the tolerance, at most %d levels apart\n", name.c_str(), compared, worst);
    return ok;
}

// The benchmark: figures, not a test. On a 1080p canvas: the async filter's
// time on the graphics thread per I420 frame (from a clock filter before it
// to the capture after it) against libobs's own copy of the frame as it is
// handed over (obs_source_output_video), and the graphics thread's average
// time a frame with the GPU filter on a scene against the same scene without.
uint64_t gBeforeOurs;
obs_source_frame* ClockFrame(void*, obs_source_frame* frame)
{
    gBeforeOurs = uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count());
    return frame;
}

uint64_t NowNs()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count());
}

uint64_t Median(std::vector<uint64_t> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void BenchAsync(int count)
{
    const FilterDescription* filter = FilterByPluginName("lindqvar");
    ImageFormat format{};
    FormatOfFrame(VIDEO_FORMAT_I420, 1920, 1080, &format);
    {
        std::lock_guard<std::mutex> hold(gCapture->lock);
        gCapture->format = format;
        gCapture->frames.clear();
        gCapture->times.clear();
        gCapture->keepFrames = false;
    }
    obs_data_t* settings = obs_data_create();
    obs_data_set_int(settings, "interval", 1);
    obs_data_set_int(settings, "count", count);
    obs_source_t* source = obs_source_create("driver_frames", "frames", nullptr, nullptr);
    obs_source_t* clock = obs_source_create_private("driver_clock", "clock", nullptr);
    obs_source_t* ours = obs_source_create_private(AsyncFilterId(*filter).c_str(), "filter", settings);
    obs_source_t* capture = obs_source_create_private("driver_capture", "capture", nullptr);
    obs_data_release(settings);
    obs_source_filter_add(source, clock);
    obs_source_filter_add(source, ours);
    obs_source_filter_add(source, capture);
    obs_source_set_async_unbuffered(source, true);
    obs_set_output_source(0, source);
    std::vector<std::vector<uint8_t>> pictures;
    for (int i = 0; i < 8; ++i)
        pictures.push_back(MadeFrame(format, i));
    std::vector<uint64_t> copies, filtering;
    for (int frame = 0; frame < 90; ++frame) {
        std::vector<uint8_t>& picture = pictures[frame % pictures.size()];
        obs_source_frame out{};
        for (uint32_t p = 0; p < format.planeCount; ++p) {
            out.data[p] = picture.data() + PackedPlaneOffset(format, p);
            out.linesize[p] = uint32_t(PlaneRowBytes(format, p));
        }
        out.width = 1920;
        out.height = 1080;
        out.format = VIDEO_FORMAT_I420;
        out.timestamp = TimeOf(kNoDrops, frame);
        video_format_get_parameters_for_format(VIDEO_CS_709, VIDEO_RANGE_PARTIAL, VIDEO_FORMAT_I420, out.color_matrix,
                                               out.color_range_min, out.color_range_max);
        uint64_t start = NowNs();
        obs_source_output_video(source, &out);
        uint64_t copied = NowNs() - start;
        std::unique_lock<std::mutex> wait(gCapture->lock);
        gCapture->arrived.wait_for(wait, std::chrono::seconds(10), [&] { return gCapture->times.size() == size_t(frame) + 1; });
        if (frame >= 30) {  // past the trail's first steps and the caches' warming
            copies.push_back(copied);
            filtering.push_back(gCapture->leftOurs - gBeforeOurs);
        }
    }
    obs_set_output_source(0, nullptr);
    for (obs_source_t* f : {capture, ours, clock}) {
        obs_source_filter_remove(source, f);
        obs_source_release(f);
    }
    obs_source_release(source);
    uint64_t copy = Median(copies), ours_ = Median(filtering);
    printf("| async, I420, count %d | %.2f | %.2f | %.2f |\n", count, ours_ / 1e6, copy / 1e6, double(ours_) / double(copy));
    std::lock_guard<std::mutex> hold(gCapture->lock);
    gCapture->keepFrames = true;
}

// The graphics thread's average time a frame over three seconds of the scene.
double SceneFrameMs(const char* filterId, int count)
{
    obs_scene_t* scene = obs_scene_create_private("scene");
    obs_data_t* colourSettings = obs_data_create();
    obs_data_set_int(colourSettings, "color", 0xff805030);
    obs_data_set_int(colourSettings, "width", 1920);
    obs_data_set_int(colourSettings, "height", 1080);
    obs_source_t* colour = obs_source_create_private("color_source_v3", "colour", colourSettings);
    obs_data_release(colourSettings);
    obs_source_t* moving = obs_source_create_private("driver_moving", "square", nullptr);
    obs_scene_add(scene, colour);
    obs_scene_add(scene, moving);
    obs_data_t* settings = obs_data_create();
    obs_data_set_int(settings, "interval", 1);
    obs_data_set_int(settings, "count", count);
    obs_source_t* ours = filterId ? obs_source_create_private(filterId, "filter", settings) : nullptr;
    obs_data_release(settings);
    if (ours)
        obs_source_filter_add(obs_scene_get_source(scene), ours);
    obs_set_output_source(0, obs_scene_get_source(scene));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::vector<uint64_t> averages;
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        averages.push_back(obs_get_average_frame_time_ns());
    }
    obs_set_output_source(0, nullptr);
    if (ours) {
        obs_source_filter_remove(obs_scene_get_source(scene), ours);
        obs_source_release(ours);
    }
    obs_source_release(moving);
    obs_source_release(colour);
    obs_scene_release(scene);
    return Median(averages) / 1e6;
}

void Benchmark()
{
    printf("| per 1080p frame, graphics thread | filter ms | libobs's copy ms | ratio |\n|---|---|---|---|\n");
    BenchAsync(4);
    BenchAsync(16);
    const FilterDescription* filter = FilterByPluginName("lindqvar");
    double plain = SceneFrameMs(nullptr, 0);
    printf("\n| scene, 1080p, graphics thread | frame ms | the filter's ms |\n|---|---|---|\n");
    printf("| no filter | %.2f | |\n", plain);
    for (int count : {4, 16}) {
        double with = SceneFrameMs(GpuFilterId(*filter).c_str(), count);
        printf("| GPU filter, count %d | %.2f | %.2f |\n", count, with, with - plain);
    }
}

// libobs's own lines stay out of the rows' report unless they warn.
void LogLine(int level, const char* format, va_list args, void*)
{
    if (level > LOG_WARNING)
        return;
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
}

bool StartObs(const char* moduleFolder, uint32_t width, uint32_t height)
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
    video.base_width = video.output_width = width;
    video.base_height = video.output_height = height;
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
    // The colour source is OBS's own, from its image-source module.
    obs_module_t* images = nullptr;
    if (obs_open_module(&images, IMAGE_SOURCE_MODULE, IMAGE_SOURCE_DATA) != MODULE_SUCCESS || !obs_init_module(images)) {
        fprintf(stderr, "obs_driver: cannot load %s\n", IMAGE_SOURCE_MODULE);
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
    bool benchmark = argc == 3 && strcmp(argv[2], "--benchmark") == 0;
    if (argc != 2 && !benchmark) {
        fprintf(stderr, "usage: obs_driver MODULE_FOLDER [--benchmark]\n");
        return 2;
    }
    Capture capture;
    gCapture = &capture;
    Moving moving;
    gMoving = &moving;
    if (!StartObs(argv[1], benchmark ? 1920 : kCanvasWidth, benchmark ? 1080 : kCanvasHeight))
        return 1;
    RegisterDriverTypes();
    RegisterMovingSquare();
    if (benchmark) {
        Benchmark();
        obs_shutdown();
        return 0;
    }
    bool ok = NamesShown();
    for (const Row& row : kRows)
        ok = RunRow(row) && ok;
    for (const GpuRow& row : kGpuRows)
        ok = RunGpuRow(row) && ok;
    obs_shutdown();
    return ok ? 0 : 1;
}
