// The filter, for hosts whose effects are filters only (Kdenlive). MLT hands
// a filter nothing but the current frame, and the clip's own producer cannot
// be asked from within its own filters (they run inside its frame), so the
// filter opens a producer of its own on the clip's file and takes the earlier
// frames from it, by the frame's position in the source, with its own copies
// of the effects above it.
#include "trail_filter.h"

#include <string.h>

#include <exception>
#include <new>
#include <string>

#include "effect_copies.h"
#include "trail_service.h"

struct TrailFilter {
    TrailService service;
    mlt_filter filter = nullptr;
    mlt_profile profile = nullptr;
    // Guarded by the cache's source lock.
    std::string resource;
    mlt_producer own = nullptr;
    EffectCopies copies;
};

static thread_local mlt_frame fetchFor = nullptr;

// The file the frame's clip plays: the real producer behind a cut or a chain.
static std::string ResourceOf(mlt_frame frame)
{
    mlt_producer producer = mlt_frame_get_original_producer(frame);
    if (!producer)
        return std::string();
    if (mlt_producer_is_cut(producer))
        producer = mlt_producer_cut_parent(producer);
    mlt_properties properties = MLT_PRODUCER_PROPERTIES(producer);
    const char* type = mlt_properties_get(properties, "mlt_type");
    if (type && strcmp(type, "chain") == 0)
        producer = mlt_chain_get_source(reinterpret_cast<mlt_chain>(producer));
    const char* resource = producer ? mlt_properties_get(MLT_PRODUCER_PROPERTIES(producer), "resource") : nullptr;
    return resource && *resource && resource[0] != '<' ? resource : std::string();
}

static bool FetchFromOwn(void* context, int64_t position, uint32_t, uint32_t, uint8_t* into)
{
    TrailFilter* trail = static_cast<TrailFilter*>(context);
    return FetchShaped(&trail->service, trail->own, fetchFor, position, into);
}

// The producer of its own on the clip's file, opened again when the frames
// come from another file (a filter on a whole track).
static void OpenOwnProducer(TrailFilter* trail, const std::string& resource)
{
    std::lock_guard<std::mutex> guard(trail->service.cache.sourceLock);
    if (resource == trail->resource)
        return;
    if (trail->own)
        mlt_producer_close(trail->own);
    trail->own = nullptr;
    trail->copies.appliedTo = nullptr;
    ForgetFrames(&trail->service.cache);
    trail->resource = resource;
    if (resource.empty())
        return;
    mlt_profile profile = mlt_service_profile(MLT_FILTER_SERVICE(trail->filter));
    trail->own = mlt_factory_producer(profile, nullptr, resource.c_str());
    if (!trail->own)
        mlt_log_error(MLT_FILTER_SERVICE(trail->filter),
                      "%s: %s cannot be opened a second time for the earlier frames; the trail is left out\n",
                      trail->service.names.plugin, resource.c_str());
}

// A read-only property: the frames fetched from the filter's own producer.
// Its name starts with "_", which the XML consumer leaves out of a project.
static void CountFetch(void* context, uint64_t fetches)
{
    mlt_properties_set_int64(MLT_FILTER_PROPERTIES(static_cast<TrailFilter*>(context)->filter), "_fetched",
                             int64_t(fetches));
}

static mlt_frame FilterProcess(mlt_filter filter, mlt_frame frame);

// The own producer's frames made with the effects above the filter, as this
// frame was; true when the host's picture may stand for its position.
static bool FollowEffects(TrailFilter* trail, mlt_frame frame)
{
    std::lock_guard<std::mutex> guard(trail->service.cache.sourceLock);
    if (FollowEffectsAbove(&trail->copies, trail->filter, frame, trail->own, FilterProcess,
                           trail->service.names.plugin))
        ForgetFrames(&trail->service.cache);
    return trail->copies.exact;
}

static int FilterGetImage(mlt_frame frame, uint8_t** image, mlt_image_format* format, int* width, int* height,
                          int)  // the picture is always a new image
{
    mlt_filter filter = static_cast<mlt_filter>(mlt_frame_pop_service(frame));
    TrailFilter* trail = static_cast<TrailFilter*>(filter->child);
    return GetTrailImage(&trail->service, MLT_FILTER_SERVICE(filter), frame, image, format, width, height, &fetchFor);
}

static mlt_frame FilterProcess(mlt_filter filter, mlt_frame frame)
{
    TrailFilter* trail = static_cast<TrailFilter*>(filter->child);
    FrameJob job{};
    job.position = mlt_frame_original_position(frame);
    try {
        OpenOwnProducer(trail, ResourceOf(frame));
        job.keepHostFrame = FollowEffects(trail, frame);
    } catch (const std::exception& error) {  // short of memory: the frame passes through
        mlt_log_error(MLT_FILTER_SERVICE(filter), "%s: %s; the frame is left without its trail\n",
                      trail->service.names.plugin, error.what());
        return frame;
    }
    ReadValues(*trail->service.filter, MLT_FILTER_PROPERTIES(filter), int(mlt_filter_get_position(filter, frame)),
               int(mlt_filter_get_length2(filter, frame)), &job);
    if (AttachJob(&trail->service, frame, MLT_FILTER_SERVICE(filter), job)) {
        mlt_frame_push_service(frame, filter);
        mlt_frame_push_get_image(frame, FilterGetImage);
    }
    return frame;
}

static void FilterClose(mlt_filter filter)
{
    TrailFilter* trail = static_cast<TrailFilter*>(filter->child);
    StopTrailService(&trail->service);
    if (trail->own)
        mlt_producer_close(trail->own);
    CloseEffectCopies(&trail->copies);
    delete trail;
    filter->child = nullptr;
    filter->close = nullptr;
    filter->parent.close = nullptr;
    mlt_service_close(&filter->parent);
}

mlt_filter NewTrailFilter(const FilterDescription& filter)
{
    mlt_filter mltFilter = mlt_filter_new();
    TrailFilter* trail = new (std::nothrow) TrailFilter;
    if (!mltFilter || !trail) {
        delete trail;
        if (mltFilter)
            mlt_filter_close(mltFilter);
        return nullptr;
    }
    trail->filter = mltFilter;
    StartTrailService(&trail->service, filter, FrameFetcher{FetchFromOwn, trail});
    trail->service.cache.countFetch = CountFetch;
    SetDefaultValues(filter, MLT_FILTER_PROPERTIES(mltFilter));
    mltFilter->child = trail;
    mltFilter->process = FilterProcess;
    mltFilter->close = FilterClose;
    return mltFilter;
}
