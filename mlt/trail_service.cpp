#include "trail_service.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <new>

#include "../native/frame_store.h"
#include "mlt_image.h"

static void LogLine(void* context, const char* text)
{
    mlt_log_warning(static_cast<mlt_service>(context), "%s\n", text);
}

bool StartTrailService(TrailService* service, const FilterDescription& filter, mlt_service owner)
{
    service->filter = &filter;
    service->names = NamesOf(filter);
    service->owner = owner;
    service->store = NewFrameStore(filter, kPullStore, StoreLog{LogLine, owner});
    return service->store != nullptr;
}

void StopTrailService(TrailService* service)
{
    for (FrameRenderer* renderer : service->idleRenderers)
        DeleteFrameRenderer(renderer);
    service->idleRenderers.clear();
    DeleteFrameStore(service->store);
    service->store = nullptr;
}

void SetDefaultValues(const FilterDescription& filter, mlt_properties properties)
{
    for (uint32_t i = 0; i < filter.fieldCount; ++i)
        if (!mlt_properties_get(properties, filter.fields[i].param.name))
            mlt_properties_set_int(properties, filter.fields[i].param.name, int(filter.fields[i].param.defaultValue));
}

static uint32_t FieldValue(double value, const ParamField& field)
{
    if (!(value > field.minimum))  // below the least, or not a number
        return field.minimum;
    if (value >= field.maximum)
        return field.maximum;
    // Only numbers strictly between the bounds get here, so lround never sees a NaN or a value out
    // of range. 41.6 gives 42.
    return ClampParam(uint32_t(lround(value)), field);
}

// Starts from the current value, so a setting without keyframes gives that value. With keys at 10,
// 80 and 30 and 24 at this frame, the result is 80.
static uint32_t LargestKeyValue(mlt_properties properties, const ParamField& field, uint32_t current)
{
    mlt_animation animation = mlt_properties_get_animation(properties, field.name);
    int keys = animation ? mlt_animation_key_count(animation) : 0;
    uint32_t largest = current;
    for (int i = 0; i < keys; ++i) {
        struct mlt_animation_item_s item{};
        // The item needs a property of its own for the key's value to be copied into; it is closed
        // again for each key.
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
    for (uint32_t i = 0; i < filter.fieldCount; ++i) {
        const ParamField& field = filter.fields[i].param;
        uint32_t value = FieldValue(mlt_properties_anim_get_double(properties, field.name, position, length), field);
        WriteParam(job->block, field, value);
        WriteParam(job->widest, field, LargestKeyValue(properties, field, value));
    }
}

// Copies the consumer's requests on a frame (consumer.*) to a frame fetched
// for it, so that both are scaled and converted alike.
static void PassConsumerRequests(mlt_frame to, mlt_frame from)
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

// ---- get_frame: gathering ----

// The frame's own picture is kept for later renderings when its values reach
// back at all and, for a hold, when it is a hold point.
static bool KeepsOwnPicture(const TrailService& service, const FrameJob& job)
{
    FrameReach reach = ReachOf(*service.filter, job.block);
    return job.keepHostFrame && reach.framesBack > 0 && job.position >= 0 && job.position % reach.holdPeriod == 0;
}

// The frame's own picture is no longer pending: those that wait go on.
static void EndOwnPicture(FrameJob* job, bool kept)
{
    if (!job->own)
        return;
    std::lock_guard<std::mutex> guard(job->own->lock);
    if (job->own->ownerAsked == job->turn)
        job->own->ownerAsked = 0;
    if (kept)
        job->own->decoded = job->own->kept = true;
    job->own->produced.notify_all();
}

static void CloseJob(void* data)
{
    FrameJob* job = static_cast<FrameJob*>(data);
    EndOwnPicture(job, false);
    for (StoredFrameHandle frame : job->held)
        ReleaseFrame(job->service->store, frame);
    if (job->reachLast >= job->reachFirst)
        EndReach(job->service->store, job->reachFirst, job->reachLast);
    delete job;
}

// A miss brings at most this many frames before the one rendered.
constexpr int64_t kLongestRun = 64;

// The positions to gather: the plan's sources and, when one is missing from
// the store (after a seek), every frame from there on that a trail reaches
// (up to kLongestRun), so the source decodes them once, in its own order,
// for the frames that follow too.
static std::vector<int64_t> PositionsToGather(TrailService* service, const FrameJob& job)
{
    RenderPlan plan;
    PlanFrame(*service->filter, job.block, job.position, false, &plan);
    int64_t sources[kMostPlanSteps];
    uint32_t count = PlanSources(plan, sources);
    std::vector<int64_t> positions(sources, sources + count);
    std::sort(positions.begin(), positions.end());
    FrameReach reach = ReachOf(*service->filter, job.block);
    int64_t firstMissing = -1;
    for (int64_t position : positions)
        if (!StoreHolds(service->store, position)) {
            firstMissing = position;
            break;
        }
    if (firstMissing >= 0 && reach.holdPeriod <= 1) {
        for (int64_t position = std::max(firstMissing + 1, job.position - kLongestRun); position < job.position;
             ++position)
            if (!std::binary_search(positions.begin(), positions.end(), position))
                positions.push_back(position);
        std::sort(positions.begin(), positions.end());
    }
    return positions;
}

bool GatherFrames(TrailService* service, FrameJob* job, const SourceFetcher& fetcher)
{
    job->service = service;
    {
        FrameReach widest = ReachOf(*service->filter, job->widest);
        std::lock_guard<std::mutex> guard(service->renderersLock);
        SetStoreReach(service->store, widest, 2 * uint64_t(service->mostUnderWay));
    }
    // Frames a job still to be rendered reaches are let go last.
    job->reachFirst = job->position - int64_t(ReachOf(*service->filter, job->block).framesBack);
    job->reachLast = job->position;
    try {
        BeginReach(service->store, job->reachFirst, job->reachLast);
    } catch (const std::bad_alloc&) {
        job->reachLast = job->reachFirst - 1;
    }
    job->turn = ++service->turns;
    try {
        job->own = SlotAt(&service->slots, job->position);
        if (job->own) {
            std::lock_guard<std::mutex> guard(job->own->lock);
            job->own->ownerAsked = job->turn;
        }
        for (int64_t position : PositionsToGather(service, *job)) {
            if (StoredFrameHandle held = HoldFrame(service->store, position)) {
                job->held.push_back(held);
                continue;
            }
            SlotRef slot = SlotAt(&service->slots, position);
            if (!slot)
                continue;
            {
                std::lock_guard<std::mutex> guard(slot->lock);
                // Even for a picture kept or under way: the store may let
                // it go before this frame is rendered.
                if (!slot->gathered)
                    slot->gathered = fetcher.fetch(fetcher.context, position);
            }
            job->gathered.push_back(slot);
        }
    } catch (const std::bad_alloc&) {
        mlt_log_error(service->owner, "%s: no memory to gather the frames before %lld; it passes through\n",
                      service->names.plugin, (long long)job->position);
        CloseJob(job);
        return false;
    }
    return true;
}

void DropJob(FrameJob* job) { CloseJob(job); }

bool AttachToFrame(TrailService* service, mlt_frame frame, FrameJob* job)
{
    mlt_properties unique = mlt_frame_unique_properties(frame, service->owner);
    if (!unique) {
        CloseJob(job);
        return false;
    }
    // MLT closes the job with the frame, or at once when it cannot take it.
    return mlt_properties_set_data(unique, "job", job, sizeof *job, CloseJob, nullptr) == 0;
}

static FrameJob* JobOf(mlt_frame frame, mlt_service service)
{
    mlt_properties unique = mlt_frame_get_unique_properties(frame, service);
    return unique ? static_cast<FrameJob*>(mlt_properties_get_data(unique, "job", nullptr)) : nullptr;
}

// ---- get_image: decoding and rendering ----

static FrameRenderer* TakeRenderer(TrailService* service)
{
    {
        std::lock_guard<std::mutex> guard(service->renderersLock);
        if (!service->idleRenderers.empty()) {
            FrameRenderer* renderer = service->idleRenderers.back();
            service->idleRenderers.pop_back();
            return renderer;
        }
    }
    return NewFrameRenderer();
}

static void GiveBackRenderer(TrailService* service, FrameRenderer* renderer)
{
    std::lock_guard<std::mutex> guard(service->renderersLock);
    try {
        service->idleRenderers.push_back(renderer);
    } catch (const std::bad_alloc&) {
        DeleteFrameRenderer(renderer);  // made anew the next time
    }
}

// Takes the format lock shared for pictures of this format and size,
// configuring the store first when they are new.
static void ShareFormat(TrailService* service, mlt_image_format format, int width, int height,
                        const ImageFormat& image, std::shared_lock<std::shared_mutex>* shared)
{
    for (;;) {
        *shared = std::shared_lock<std::shared_mutex>(service->formatLock);
        if (service->imageFormat == format && service->width == width && service->height == height)
            return;
        shared->unlock();
        std::unique_lock<std::shared_mutex> alone(service->formatLock);
        if (service->imageFormat != format || service->width != width || service->height != height) {
            ConfigureStore(service->store, image);
            service->format = image;
            service->imageFormat = format;
            service->width = width;
            service->height = height;
        }
    }
}

struct Asked {
    mlt_frame frame;
    mlt_image_format format;
    int width, height;
};

// The slot's picture for one rendering: held in the store, or decoded from
// the gathered frame once (then put into the store, or held on the slot for
// the renderings that hold it). Waits while the frame's own rendering
// decodes it. False when the source has no such picture.
static bool Produce(TrailService* service, SourceSlot* slot, const Asked& asked, uint64_t turn,
                    std::vector<LentFrame>* lent, std::vector<StoredFrameHandle>* held)
{
    std::unique_lock<std::mutex> guard(slot->lock);
    slot->produced.wait(guard, [slot, turn] { return slot->ownerAsked == 0 || slot->ownerAsked > turn; });
    if (slot->kept)
        if (StoredFrameHandle frame = HoldFrame(service->store, slot->position)) {
            held->push_back(frame);
            lent->push_back(LentFrame{slot->position, PackedImage(service->format, frame->memory)});
            return true;
        }
    if (!slot->picture && slot->gathered) {
        bool again = slot->decoded;  // kept and let go since: MLT still holds the picture on the frame
        PassConsumerRequests(slot->gathered, asked.frame);
        mlt_image_format format = asked.format;
        int width = asked.width, height = asked.height;
        uint8_t* picture = nullptr;
        if (mlt_frame_get_image(slot->gathered, &picture, &format, &width, &height, 0) || !picture ||
            format != asked.format || width != asked.width || height != asked.height)
            return false;
        if (!again)
            service->fetched.fetch_add(1);
        slot->decoded = true;
        slot->kept = KeepFrame(service->store, slot->position, ImageOf(format, width, height, picture));
        StoredFrameHandle frame = slot->kept ? HoldFrame(service->store, slot->position) : nullptr;
        if (frame) {
            held->push_back(frame);
            lent->push_back(LentFrame{slot->position, PackedImage(service->format, frame->memory)});
            return true;
        }
        slot->picture = picture;
    }
    if (!slot->picture)
        return false;
    lent->push_back(LentFrame{slot->position, ImageOf(asked.format, asked.width, asked.height, slot->picture)});
    return true;
}

// Counts the renderings under way at once, from the picture asked for to
// the picture made: each holds the frames it reads meanwhile.
struct UnderWay {
    TrailService* service;
    explicit UnderWay(TrailService* service) : service(service)
    {
        std::lock_guard<std::mutex> guard(service->renderersLock);
        if (++service->renderingsUnderWay > service->mostUnderWay)
            service->mostUnderWay = service->renderingsUnderWay;
    }
    ~UnderWay()
    {
        std::lock_guard<std::mutex> guard(service->renderersLock);
        --service->renderingsUnderWay;
    }
};

int GetTrailImage(TrailService* service, mlt_frame frame, uint8_t** image, mlt_image_format* format, int* width,
                  int* height)
{
    FrameJob* job = JobOf(frame, service->owner);
    *format = FormatToRender(*format);
    if (!job)
        return mlt_frame_get_image(frame, image, format, width, height, 0);
    UnderWay underWay(service);

    // The frame's own picture, under its slot's lock: a rendering that
    // reaches this frame meanwhile waits for it.
    ImageFormat shape{};
    std::shared_lock<std::shared_mutex> shared;
    int error = mlt_frame_get_image(frame, image, format, width, height, 0);
    if (!error && !ImageFormatOf(*format, *width, *height, &shape)) {
        *format = mlt_image_rgba;  // a format the core does not render: converted
        error = mlt_frame_get_image(frame, image, format, width, height, 0);
        if (!error && !ImageFormatOf(*format, *width, *height, &shape))
            error = 1;
    }
    bool ownKept = false;
    Image current{};
    if (!error && *image) {
        ShareFormat(service, *format, *width, *height, shape, &shared);
        current = ImageOf(*format, *width, *height, *image);
        ownKept = KeepsOwnPicture(*service, *job) && KeepFrame(service->store, job->position, current);
    }
    EndOwnPicture(job, ownKept);  // a picture not kept goes with this frame: others decode their own
    if (error || !*image)
        return error;

    // The earlier frames, each decoded once, in the source's order.
    const Asked asked{frame, *format, *width, *height};
    std::vector<LentFrame> lent;
    std::vector<StoredFrameHandle> heldNow;
    try {
        lent.reserve(job->held.size() + job->gathered.size());
        heldNow.reserve(job->gathered.size());
    } catch (const std::bad_alloc&) {
        mlt_log_error(service->owner, "%s: no memory to render the frame at %lld\n", service->names.plugin,
                      (long long)job->position);
        return 1;
    }
    for (size_t i = 0; i < job->held.size(); ++i)
        lent.push_back(LentFrame{job->held[i]->position, PackedImage(service->format, job->held[i]->memory)});
    for (const SlotRef& slot : job->gathered)
        Produce(service, slot.get(), asked, job->turn, &lent, &heldNow);
    if (service->countFetch)
        service->countFetch(service->countContext, service->fetched.load());

    int size = mlt_image_format_size(*format, *width, *height, nullptr);
    uint8_t* out = static_cast<uint8_t*>(mlt_pool_alloc(size));
    FrameRenderer* renderer = out ? TakeRenderer(service) : nullptr;
    if (renderer) {
        RenderRequest request{};
        request.block = job->block;
        request.position = job->position;
        request.current = current;
        request.out = ImageOf(*format, *width, *height, out);
        request.lent = lent.data();
        request.lentCount = uint32_t(lent.size());
        request.currentHeld = true;  // kept above, or not to be kept
        RenderPosition(renderer, service->store, request);
    }
    if (renderer)
        GiveBackRenderer(service, renderer);
    for (StoredFrameHandle held : heldNow)
        ReleaseFrame(service->store, held);
    if (!renderer) {
        if (out)
            mlt_pool_release(out);
        mlt_log_error(service->owner, "%s: no memory to render the frame at %lld\n", service->names.plugin,
                      (long long)job->position);
        return 1;
    }
    mlt_frame_set_image(frame, out, size, mlt_pool_release);
    mlt_properties properties = MLT_FRAME_PROPERTIES(frame);
    mlt_properties_set_int(properties, "format", *format);
    mlt_properties_set_int(properties, "width", *width);
    mlt_properties_set_int(properties, "height", *height);
    *image = out;
    return 0;
}
