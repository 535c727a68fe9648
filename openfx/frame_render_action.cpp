#include "frame_render_action.h"

#include <string.h>

#include <algorithm>
#include <string>

#include "clip_timing.h"
#include "ofx_suites.h"

static const OfxPropertySuiteV1& Props() { return *gSuites.property; }

// The source clip's first frame and rate, and the output's rate.
static ClipTiming SourceTiming(const EffectInstance& instance)
{
    OfxPropertySetHandle source = nullptr, output = nullptr;
    double range[2] = {0, 0}, clipRate = 0, outputRate = 0;
    if (gSuites.effect->clipGetPropertySet(instance.source, &source) == kOfxStatOK) {
        Props().propGetDoubleN(source, kOfxImageEffectPropFrameRange, 2, range);
        Props().propGetDouble(source, kOfxImageEffectPropFrameRate, 0, &clipRate);
    }
    if (gSuites.effect->clipGetPropertySet(instance.output, &output) == kOfxStatOK)
        Props().propGetDouble(output, kOfxImageEffectPropFrameRate, 0, &outputRate);
    return TimingOf(range[0], clipRate, outputRate);
}

static const char* StringOf(OfxPropertySetHandle props, const char* name)
{
    char* value = nullptr;
    return Props().propGetString(props, name, 0, &value) == kOfxStatOK ? value : "";
}

static const char* ClipFieldOrder(OfxImageClipHandle clip)
{
    OfxPropertySetHandle props = nullptr;
    if (gSuites.effect->clipGetPropertySet(clip, &props) != kOfxStatOK)
        return kOfxImageFieldNone;
    return StringOf(props, kOfxImageClipPropFieldOrder);
}

// The frames a position's plan reads, its own first: at most kMostPlanSteps + 1.
static uint32_t PlannedFrames(const EffectInstance& instance, const uint8_t* block, int64_t position,
                              bool fieldRendering, RenderPlan* plan, int64_t* frames)
{
    PlanFrame(*instance.description, block, position, fieldRendering, plan);
    int64_t positions[kMostPlanSteps];
    uint32_t count = PlanSources(*plan, positions);
    uint32_t frameCount = 0;
    frames[frameCount++] = FrameOfPosition(position, fieldRendering);
    for (uint32_t i = 0; i < count; ++i) {
        int64_t frame = FrameOfPosition(positions[i], fieldRendering);
        if (std::find(frames, frames + frameCount, frame) == frames + frameCount)
            frames[frameCount++] = frame;
    }
    return frameCount;
}

OfxStatus GetFramesNeeded(EffectInstance* instance, OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs)
{
    double time = 0;
    Props().propGetDouble(inArgs, kOfxPropTime, 0, &time);
    ClipTiming timing = SourceTiming(*instance);
    int64_t frame = FrameAt(timing, time);
    if (frame < 0)
        return kOfxStatReplyDefault;
    uint8_t block[kMaxBlockBytes];
    BlockAt(*instance, time, block);
    // A fielded output renders both fields of the frame: what either reads.
    const char* fieldOrder = ClipFieldOrder(instance->output);
    bool fielded = *fieldOrder && strcmp(fieldOrder, kOfxImageFieldNone) != 0;
    RenderPlan plan;
    int64_t frames[2 * (kMostPlanSteps + 1)];
    uint32_t count = 0;
    for (int role = 0; role < (fielded ? 2 : 1); ++role) {
        int64_t both[kMostPlanSteps + 1];
        int64_t position = PositionOf(frame, fielded ? FieldRole(kFirstField + role) : kNoFields);
        uint32_t planned = PlannedFrames(*instance, block, position, fielded, &plan, both);
        for (uint32_t i = 0; i < planned; ++i)
            if (std::find(frames, frames + count, both[i]) == frames + count)
                frames[count++] = both[i];
    }
    std::sort(frames, frames + count);
    // One range a frame, the earliest first.
    double ranges[2 * 2 * (kMostPlanSteps + 1)];
    for (uint32_t i = 0; i < count; ++i)
        ranges[2 * i] = ranges[2 * i + 1] = TimeOfFrame(timing, frames[i]);
    std::string name = std::string("OfxImageClipPropFrameRange_") + kOfxImageEffectSimpleSourceClipName;
    Props().propSetDoubleN(outArgs, name.c_str(), int(2 * count), ranges);
    return kOfxStatOK;
}

// The images a rendering fetched, each released when it ends, however it ends.
struct FetchedImages {
    OfxPropertySetHandle handles[kMostPlanSteps + 2];
    uint32_t count = 0;
    ~FetchedImages()
    {
        for (uint32_t i = 0; i < count; ++i)
            gSuites.effect->clipReleaseImage(handles[i]);
    }
    OfxPropertySetHandle Fetch(OfxImageClipHandle clip, double time)
    {
        OfxPropertySetHandle image = nullptr;
        if (count == sizeof handles / sizeof handles[0] ||
            gSuites.effect->clipGetImage(clip, time, nullptr, &image) != kOfxStatOK || !image)
            return nullptr;
        handles[count++] = image;
        return image;
    }
};

// What the bundle reads of an image.
struct ImageInfo {
    uint8_t* data;
    int rowBytes;
    OfxRectI bounds;
    SampleType sample;
    bool known;  // RGBA at a depth the bundle renders
};

static ImageInfo InfoOf(OfxPropertySetHandle image)
{
    ImageInfo info{};
    void* data = nullptr;
    int bounds[4] = {0, 0, 0, 0};
    Props().propGetPointer(image, kOfxImagePropData, 0, &data);
    Props().propGetInt(image, kOfxImagePropRowBytes, 0, &info.rowBytes);
    Props().propGetIntN(image, kOfxImagePropBounds, 4, bounds);
    info.data = static_cast<uint8_t*>(data);
    info.bounds = OfxRectI{bounds[0], bounds[1], bounds[2], bounds[3]};
    const char* depth = StringOf(image, kOfxImageEffectPropPixelDepth);
    info.known = data && strcmp(StringOf(image, kOfxImageEffectPropComponents), kOfxImageComponentRGBA) == 0;
    if (strcmp(depth, kOfxBitDepthByte) == 0)
        info.sample = kSampleU8;
    else if (strcmp(depth, kOfxBitDepthShort) == 0)
        info.sample = kSampleU16;
    else if (strcmp(depth, kOfxBitDepthFloat) == 0)
        info.sample = kSampleF32;
    else
        info.known = false;
    return info;
}

static bool Covers(const OfxRectI& bounds, const OfxRectI& window)
{
    return bounds.x1 <= window.x1 && bounds.y1 <= window.y1 && window.x2 <= bounds.x2 && window.y2 <= bounds.y2;
}

// The rows of the window a rendering writes: all of them, or one field's
// (the upper field is rows 1, 3, 5 of the image, the lower 0, 2, 4).
struct WindowRows {
    int first;     // the lowest row
    int step;      // 1, or 2 for a field
    uint32_t count;
};

static WindowRows RowsOf(const OfxRectI& window, const char* field)
{
    bool upper = strcmp(field, kOfxImageFieldUpper) == 0, lower = strcmp(field, kOfxImageFieldLower) == 0;
    if (!upper && !lower)
        return WindowRows{window.y1, 1, uint32_t(window.y2 - window.y1)};
    int parity = upper ? 1 : 0;
    int first = ((window.y1 % 2) + 2) % 2 == parity ? window.y1 : window.y1 + 1;
    uint32_t count = first < window.y2 ? uint32_t((window.y2 - first + 1) / 2) : 0;
    return WindowRows{first, 2, count};
}

static Image WindowOf(const ImageInfo& info, const OfxRectI& window, const WindowRows& rows)
{
    size_t pixelBytes = 4 * SampleBytes(info.sample);
    uint8_t* first = info.data + intptr_t(rows.first - info.bounds.y1) * info.rowBytes +
                     intptr_t(window.x1 - info.bounds.x1) * intptr_t(pixelBytes);
    return OnePlane(first, intptr_t(info.rowBytes) * rows.step);
}

OfxStatus RenderAction(EffectInstance* instance, OfxPropertySetHandle inArgs)
{
    const FilterDescription& description = *instance->description;
    double time = 0;
    int window[4] = {0, 0, 0, 0};
    Props().propGetDouble(inArgs, kOfxPropTime, 0, &time);
    Props().propGetIntN(inArgs, kOfxImageEffectPropRenderWindow, 4, window);
    const char* field = StringOf(inArgs, kOfxImageEffectPropFieldToRender);
    OfxRectI renderWindow{window[0], window[1], window[2], window[3]};
    if (renderWindow.x2 <= renderWindow.x1 || renderWindow.y2 <= renderWindow.y1)
        return kOfxStatOK;

    ClipTiming timing = SourceTiming(*instance);
    int64_t frame = FrameAt(timing, time);
    FetchedImages images;
    OfxPropertySetHandle outImage = images.Fetch(instance->output, time);
    // The second field of a frame renders half a frame later, from the same
    // frame: asked at the frame's own time, as the frames needed name it.
    OfxPropertySetHandle currentImage = images.Fetch(instance->source, frame >= 0 ? TimeOfFrame(timing, frame) : time);
    if (!outImage || !currentImage) {
        LogLine(instance->effect, description.displayName, "the host gave no image at time %g", time);
        return kOfxStatFailed;
    }
    ImageInfo out = InfoOf(outImage), current = InfoOf(currentImage);
    if (!out.known || !current.known || current.sample != out.sample || !Covers(out.bounds, renderWindow) ||
        !Covers(current.bounds, renderWindow)) {
        LogLine(instance->effect, description.displayName,
                "the images at time %g are not RGBA of one depth covering the render window", time);
        return kOfxStatFailed;
    }
    WindowRows rows = RowsOf(renderWindow, field);
    ImageFormat format = PackedFormat(uint32_t(renderWindow.x2 - renderWindow.x1), rows.count, 4, out.sample);
    if (rows.count == 0)
        return kOfxStatOK;

    Image currentView = WindowOf(current, renderWindow, rows), outView = WindowOf(out, renderWindow, rows);
    if (frame < 0) {
        // Before the clip's first frame nothing is earlier: the picture as it is.
        CopyImage(format, outView, currentView);
        return kOfxStatOK;
    }
    FieldRole role = RoleOf(field, ClipFieldOrder(instance->source));
    bool fieldRendering = role != kNoFields;
    int64_t position = PositionOf(frame, role);
    uint8_t block[kMaxBlockBytes];
    BlockAt(*instance, time, block);
    RenderPlan plan;
    PlanFrame(description, block, position, fieldRendering, &plan);
    int64_t positions[kMostPlanSteps];
    uint32_t sourceCount = PlanSources(plan, positions);

    // Each frame fetched once, lent under every position of it that the plan reads.
    int64_t frames[kMostPlanSteps + 1];
    Image views[kMostPlanSteps + 1];
    bool present[kMostPlanSteps + 1];
    uint32_t frameCount = 1;
    frames[0] = frame;
    views[0] = currentView;
    present[0] = true;
    LentFrame lent[kMostPlanSteps];
    uint32_t lentCount = 0;
    for (uint32_t i = 0; i < sourceCount; ++i) {
        int64_t earlier = FrameOfPosition(positions[i], fieldRendering);
        uint32_t at = uint32_t(std::find(frames, frames + frameCount, earlier) - frames);
        if (at == frameCount) {
            frames[frameCount] = earlier;
            present[frameCount] = false;
            // A frame the host cannot give is not lent: the current frame stands in for it.
            if (OfxPropertySetHandle image = images.Fetch(instance->source, TimeOfFrame(timing, earlier))) {
                ImageInfo info = InfoOf(image);
                if (!info.known || info.sample != out.sample || !Covers(info.bounds, renderWindow)) {
                    LogLine(instance->effect, description.displayName,
                            "the source image at time %g is not RGBA of the output's depth covering the render window",
                            TimeOfFrame(timing, earlier));
                    return kOfxStatFailed;
                }
                views[frameCount] = WindowOf(info, renderWindow, rows);
                present[frameCount] = true;
            }
            ++frameCount;
        }
        if (present[at])
            lent[lentCount++] = LentFrame{positions[i], views[at]};
    }

    RenderSlot slot;
    if (!TakeSlot(instance, format, &slot))
        return kOfxStatErrMemory;
    RenderRequest request{};
    request.block = block;
    request.position = position;
    request.fieldRendering = fieldRendering;
    request.current = currentView;
    request.out = outView;
    request.lent = lent;
    request.lentCount = lentCount;
    // The host keeps its own frames: the store copies none of them.
    request.currentHeld = true;
    RenderPosition(slot.renderer, slot.store, request);
    GiveBackSlot(instance, slot);
    return kOfxStatOK;
}
