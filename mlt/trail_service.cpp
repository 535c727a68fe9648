#include "trail_service.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "../native/memory_budget.h"

bool ShapeOf(mlt_image_format format, int width, int height, ImageShape* shape)
{
    if (FormatToRender(format) != format || width <= 0 || height <= 0)
        return false;
    int size = mlt_image_format_size(format, width, height, nullptr);
    if (size <= 0)
        return false;
    ImageShape made;
    made.format = format;
    made.width = width;
    made.height = height;
    if (size % height == 0 && (size / height) % 4 == 0) {  // rows apart, for the helpers to share out
        made.viewWidth = uint32_t(size / height / 4);
        made.viewHeight = uint32_t(height);
    } else if (size % 4 == 0) {
        made.viewWidth = uint32_t(size / 4);
        made.viewHeight = 1;
    } else {
        return false;
    }
    *shape = made;
    return true;
}

mlt_image_format FormatToRender(mlt_image_format asked)
{
    switch (asked) {
    case mlt_image_rgba:
    case mlt_image_rgb:
    case mlt_image_yuv422:
    case mlt_image_yuv420p:
        return asked;
    default:
        return mlt_image_rgba;
    }
}

bool FetchShaped(TrailService* service, mlt_producer source, mlt_frame consumerFrame, int64_t position,
                 uint8_t* into)
{
    const ImageShape& shape = service->shape;
    if (!source || position < 0 || position > INT32_MAX || shape.format == mlt_image_none)
        return false;
    mlt_producer_seek(source, mlt_position(position));
    mlt_frame frame = nullptr;
    if (mlt_service_get_frame(MLT_PRODUCER_SERVICE(source), &frame, 0) || !frame)
        return false;
    if (consumerFrame)
        PassConsumerRequests(frame, consumerFrame);
    mlt_image_format format = shape.format;
    int w = shape.width, h = shape.height;
    uint8_t* image = nullptr;
    bool fetched = mlt_frame_get_image(frame, &image, &format, &w, &h, 0) == 0 && image &&
                   format == shape.format && w == shape.width && h == shape.height;
    if (fetched)
        memcpy(into, image, size_t(shape.viewWidth) * shape.viewHeight * 4);
    mlt_frame_close(frame);
    return fetched;
}

void StartTrailService(TrailService* service, const FilterDescription& filter, const FrameFetcher& fetcher)
{
    service->filter = &filter;
    service->names = NamesOf(filter);
    MemoryBudget budget = MemoryBudgetOf(service->names.plugin, service->names.memoryVariable);
    service->cache.budgetBytes = budget.bytes;
    service->budgetHeldToAvailable = budget.heldToAvailable;
    service->cache.fetcher = fetcher;
    service->cache.machineAvailable = MemoryAvailableBytes;
}

void StopTrailService(TrailService* service)
{
    for (PositionRenderer* renderer : service->idleRenderers)
        DeletePositionRenderer(renderer);
    service->idleRenderers.clear();
    ForgetFrames(&service->cache);
}

void SetDefaultValues(const FilterDescription& filter, mlt_properties properties)
{
    const FilterDescription& description = filter;
    for (uint32_t i = 0; i < description.fieldCount; ++i)
        if (!mlt_properties_get(properties, description.fields[i].param.name))
            mlt_properties_set_int(properties, description.fields[i].param.name, int(description.fields[i].param.defaultValue));
}

static uint32_t FieldValue(double value, const ParamField& field)
{
    if (!(value > field.minimum))  // below the least, or not a number
        return field.minimum;
    if (value >= field.maximum)
        return field.maximum;
    return ClampParam(uint32_t(lround(value)), field);
}

static uint32_t LargestKeyValue(mlt_properties properties, const ParamField& field, uint32_t current)
{
    mlt_animation animation = mlt_properties_get_animation(properties, field.name);
    int keys = animation ? mlt_animation_key_count(animation) : 0;
    uint32_t largest = current;
    for (int i = 0; i < keys; ++i) {
        struct mlt_animation_item_s item{};
        item.property = mlt_property_init();
        if (item.property && mlt_animation_key_get(animation, &item, i) == 0) {
            uint32_t value = FieldValue(mlt_property_get_double(item.property, 0, nullptr), field);
            if (value > largest)
                largest = value;
        }
        if (item.property)
            mlt_property_close(item.property);
    }
    return largest;
}

void ReadValues(const FilterDescription& filter, mlt_properties properties, int position, int length, FrameJob* job)
{
    const FilterDescription& description = filter;
    for (uint32_t i = 0; i < description.fieldCount; ++i) {
        const ParamField& field = description.fields[i].param;
        uint32_t value = FieldValue(mlt_properties_anim_get_double(properties, field.name, position, length), field);
        WriteParam(job->block, field, value);
        WriteParam(job->widest, field, LargestKeyValue(properties, field, value));
    }
}

// The frame's picture is kept, or will never be: whoever waits for it goes on.
static void Arrived(AttachedJob* attached)
{
    if (!attached->awaited)
        return;
    attached->awaited = false;
    PendingFrames& pending = *attached->pending;
    {
        std::lock_guard<std::mutex> guard(pending.lock);
        auto found = pending.positions.find(attached->job.position);
        if (found != pending.positions.end())
            pending.positions.erase(found);
    }
    pending.arrived.notify_all();
}

static void CloseJob(void* data)
{
    AttachedJob* attached = static_cast<AttachedJob*>(data);
    Arrived(attached);
    delete attached;
}

static bool Keepable(const TrailService& service, const FrameJob& job)
{
    FrameReach reach = ReachOf(*service.filter, job.block);
    return job.keepHostFrame && reach.framesBack > 0 && job.position >= 0 && job.position % reach.holdPeriod == 0;
}

bool AttachJob(TrailService* trail, mlt_frame frame, mlt_service service, const FrameJob& job)
{
    mlt_properties unique = mlt_frame_unique_properties(frame, service);
    if (!unique)
        return false;
    AttachedJob* attached;
    try {
        attached = new AttachedJob{job, trail->pending, false};
        if (Keepable(*trail, job)) {
            std::lock_guard<std::mutex> guard(trail->pending->lock);
            trail->pending->positions.insert(job.position);
            attached->awaited = true;
        }
    } catch (...) {
        return false;
    }
    return mlt_properties_set_data(unique, "job", attached, sizeof *attached, CloseJob, nullptr) == 0;
}

AttachedJob* JobOf(mlt_frame frame, mlt_service service)
{
    mlt_properties unique = mlt_frame_get_unique_properties(frame, service);
    return unique ? static_cast<AttachedJob*>(mlt_properties_get_data(unique, "job", nullptr)) : nullptr;
}

// Waits while the host's frame at position is still to be rendered on another
// thread; false when it is not awaited.
static bool AwaitFrame(PendingFrames& pending, int64_t position)
{
    std::unique_lock<std::mutex> guard(pending.lock);
    if (pending.positions.count(position) == 0)
        return false;
    // Bounded: a host that drops a frame may keep it a while before closing it.
    pending.arrived.wait_for(guard, std::chrono::seconds(2),
                             [&] { return pending.positions.count(position) == 0; });
    return true;
}

void PassConsumerRequests(mlt_frame to, mlt_frame from)
{
    mlt_properties source = MLT_FRAME_PROPERTIES(from), target = MLT_FRAME_PROPERTIES(to);
    int count = mlt_properties_count(source);
    for (int i = 0; i < count; ++i) {
        const char* name = mlt_properties_get_name(source, i);
        if (name && strncmp(name, "consumer.", 9) == 0) {
            const char* value = mlt_properties_get_value(source, i);
            if (value)
                mlt_properties_set(target, name, value);
        }
    }
}

static double Megabytes(uint64_t bytes) { return double(bytes) / (1 << 20); }

// Told once: the frames the settings reach do not all fit, so some are
// fetched from the source again (the picture stays the same, only slower).
static void TellShort(TrailService* service, uint64_t wanted, uint64_t held, uint32_t width, uint32_t height,
                      bool heldToMachine)
{
    std::lock_guard<std::mutex> guard(service->renderersLock);
    if (service->toldShort)
        return;
    service->toldShort = true;
    uint64_t frameBytes = uint64_t(width) * height * 4;
    mlt_log_warning(nullptr,
            "%s: the settings keep %llu frames (%.0f MB at %ux%u) but %s holds %llu; the others are decoded "
            "again when asked for, which is slower (%s=MB sets the budget, now %.0f MB)\n",
            service->names.plugin, (unsigned long long)wanted, Megabytes(wanted * frameBytes), width, height,
            heldToMachine                    ? "what the machine has left"
            : service->budgetHeldToAvailable ? "half the memory the machine has available"
                                             : "the memory budget",
            (unsigned long long)held, service->names.memoryVariable, Megabytes(service->cache.budgetBytes));
}

static PositionRenderer* TakeRenderer(TrailService* service, uint32_t width, uint32_t height)
{
    {
        std::lock_guard<std::mutex> guard(service->renderersLock);
        if (++service->renderingsUnderWay > service->mostUnderWay)
            service->mostUnderWay = service->renderingsUnderWay;
        while (!service->idleRenderers.empty()) {
            PositionRenderer* renderer = service->idleRenderers.back();
            service->idleRenderers.pop_back();
            if (renderer->width == width && renderer->height == height)
                return renderer;
            DeletePositionRenderer(renderer);  // of a size no longer asked for
        }
    }
    return NewPositionRenderer(*service->filter, width, height);
}

static void GiveBackRenderer(TrailService* service, PositionRenderer* renderer)
{
    std::lock_guard<std::mutex> guard(service->renderersLock);
    --service->renderingsUnderWay;
    if (renderer)
        service->idleRenderers.push_back(renderer);
}

// The most frames fetched in one run when the cache lacks one the settings
// reach: the whole reach, when it is no longer than this.
constexpr int64_t kLongestRun = 64;

// getFrame's frames: the cache's, held until the rendering is done.
struct SuppliedFrames {
    TrailService* service;
    const FrameJob* job;
    uint32_t width, height;
    std::vector<FrameRef> held;
    bool fetchedRun;
    // The settings reach further than the cache holds: a frame it lacks is
    // fetched for the moment only, and the renderer copies it.
    bool beyondBudget;
    FrameRef passing;
};

// A frame missing from the cache is mostly one of many (after a seek, or
// frames the host dropped): the frames the settings reach are fetched then
// in one run forward, the hold points only for a hold, once a rendering.
static void FetchReach(SuppliedFrames* supplied)
{
    supplied->fetchedRun = true;
    FrameReach reach = ReachOf(*supplied->service->filter, supplied->job->block);
    int64_t n = supplied->job->position;
    int64_t first = n - int64_t(reach.framesBack);
    if (first < 0)
        first = 0;
    first = (first + reach.holdPeriod - 1) / reach.holdPeriod * reach.holdPeriod;
    int64_t frames = (n - 1 - first) / reach.holdPeriod + 1;
    uint64_t room = FramesWithinBudget(supplied->service->cache, supplied->width, supplied->height);
    if (first < n && frames <= kLongestRun && uint64_t(frames) <= room)
        FetchRun(&supplied->service->cache, first, n - 1, reach.holdPeriod, supplied->width, supplied->height);
}

static bool SuppliedFrameAt(void* context, int64_t position, ImageView* frame, bool* passing)
{
    SuppliedFrames* supplied = static_cast<SuppliedFrames*>(context);
    if (position < 0)
        return false;
    FrameRef found = FrameAt(&supplied->service->cache, position, supplied->width, supplied->height, true);
    if (!found && AwaitFrame(*supplied->service->pending, position))
        found = FrameAt(&supplied->service->cache, position, supplied->width, supplied->height, true);
    if (!found && !supplied->fetchedRun) {
        FetchReach(supplied);
        found = FrameAt(&supplied->service->cache, position, supplied->width, supplied->height, true);
    }
    if (!found && supplied->beyondBudget) {
        supplied->passing = FetchWithoutKeeping(&supplied->service->cache, position, supplied->width,
                                                supplied->height);
        if (!supplied->passing)
            return false;
        *passing = true;
        *frame = PackedImage(const_cast<uint8_t*>(supplied->passing->pixels.data()), supplied->width,
                             supplied->height);
        return true;
    }
    if (!found)
        found = FrameAt(&supplied->service->cache, position, supplied->width, supplied->height);
    if (!found)
        return false;
    try {
        supplied->held.push_back(found);
    } catch (...) {
        return false;
    }
    *frame = PackedImage(const_cast<uint8_t*>(found->pixels.data()), supplied->width, supplied->height);
    return true;
}

// How many frames the cache is to keep for these settings: the filter's own
// figure, and two more for each rendering the host has had under way at once
// (each holds a frame the others no longer reach, and the frames it brings).
// True when the settings keep more frames than the budget holds.
static bool SizeCache(TrailService* service, const FrameJob& job, uint32_t width, uint32_t height)
{
    const FilterDescription& description = *service->filter;
    int64_t wanted = description.cacheFrames(job.widest);
    uint32_t atOnce;
    {
        std::lock_guard<std::mutex> guard(service->renderersLock);
        atOnce = service->mostUnderWay;
    }
    uint64_t held;
    bool heldToMachine;
    {
        std::lock_guard<std::mutex> guard(service->cache.lock);
        heldToMachine = service->cache.heldToMachine;
        service->cache.framesWanted = uint64_t(wanted > 0 ? wanted : 1) + 2 * uint64_t(atOnce);
        service->cache.reachedFirst = job.position - int64_t(ReachOf(description, job.widest).framesBack);
        service->cache.reachedLast = job.position + 2 * int64_t(atOnce);
        held = FramesWithinBudget(service->cache, width, height);
    }
    bool beyond = held < uint64_t(wanted) && ReachOf(description, job.widest).framesBack > 0;
    if (beyond)
        TellShort(service, uint64_t(wanted), held, width, height, heldToMachine);
    return beyond;
}

int RenderTrailImage(TrailService* service, mlt_frame frame, AttachedJob* attached, uint8_t* current,
                     const ImageShape& shape, uint8_t** image)
{
    const FrameJob job = attached->job;
    uint32_t w = shape.viewWidth, h = shape.viewHeight;
    int size = int(w * h * 4);
    {
        // Frames of another shape than those kept: the host changed its format or size.
        std::lock_guard<std::mutex> guard(service->cache.sourceLock);
        const ImageShape& kept = service->shape;
        if (kept.format != shape.format || kept.width != shape.width || kept.height != shape.height) {
            ForgetFrames(&service->cache);
            service->shape = shape;
        }
    }
    uint8_t* out = static_cast<uint8_t*>(mlt_pool_alloc(size));
    if (!out)
        return 1;
    PositionRenderer* renderer = TakeRenderer(service, w, h);
    if (!renderer) {
        GiveBackRenderer(service, nullptr);
        mlt_pool_release(out);
        return 1;
    }
    bool beyondBudget = SizeCache(service, job, w, h);
    std::shared_ptr<CachedFrame> kept = Keepable(*service, job) ? RoomToKeep(&service->cache, job.position, w, h)
                                                                 : nullptr;
    if (kept) {
        CopyToKeep(renderer, PackedImage(current, w, h), kept->pixels.data());
        KeepFilled(&service->cache, kept);
    }
    Arrived(attached);

    SuppliedFrames supplied{service, &job, w, h, {}, false, beyondBudget, nullptr};
    RenderAtPosition(renderer, job.block, job.position, PackedImage(current, w, h), PackedImage(out, w, h),
                     FrameSupplier{SuppliedFrameAt, &supplied});
    GiveBackRenderer(service, renderer);

    mlt_frame_set_image(frame, out, size, mlt_pool_release);
    mlt_properties properties = MLT_FRAME_PROPERTIES(frame);
    mlt_properties_set_int(properties, "format", shape.format);
    mlt_properties_set_int(properties, "width", shape.width);
    mlt_properties_set_int(properties, "height", shape.height);
    *image = out;
    return 0;
}

int GetTrailImage(TrailService* service, mlt_service owner, mlt_frame frame, uint8_t** image,
                  mlt_image_format* format, int* width, int* height, mlt_frame* rendering)
{
    *format = FormatToRender(*format);
    int error = mlt_frame_get_image(frame, image, format, width, height, 0);
    AttachedJob* job = JobOf(frame, owner);
    ImageShape shape;
    if (!error && job && !ShapeOf(*format, *width, *height, &shape)) {
        *format = mlt_image_rgba;  // a format of no shape: converted
        error = mlt_frame_get_image(frame, image, format, width, height, 0);
        if (!error && !ShapeOf(*format, *width, *height, &shape))
            return error;
    }
    if (error || !job)
        return error;
    *rendering = frame;
    try {
        error = RenderTrailImage(service, frame, job, *image, shape, image);
    } catch (...) {
        error = 0;  // the frame passes through as it came
    }
    *rendering = nullptr;
    return error;
}
