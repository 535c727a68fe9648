// The filter, for hosts whose effects are filters only (Kdenlive). MLT hands
// a filter nothing but the current frame, and the clip's own producer cannot
// be asked from within its own filters (they run inside its frame), so the
// filter opens a producer of its own on the clip's file and takes the earlier
// frames from it, by the frame's position in the source.
#include "trail_filter.h"

#include <string.h>

#include <new>
#include <string>

#include "trail_service.h"

struct TrailFilter {
    TrailService service;
    mlt_filter filter = nullptr;
    std::mutex sourceLock;  // the producer of its own: opening, seeking, asking for frames
    std::string resource;
    mlt_producer own = nullptr;
};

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

// The filter's own producer's frame at position, its picture still to come.
// Called with the source lock held.
static mlt_frame FetchFromOwn(void* context, int64_t position)
{
    TrailFilter* trail = static_cast<TrailFilter*>(context);
    if (!trail->own || position < 0 || position > INT32_MAX)
        return nullptr;
    mlt_frame frame = nullptr;
    mlt_producer_seek(trail->own, mlt_position(position));
    if (mlt_service_get_frame(MLT_PRODUCER_SERVICE(trail->own), &frame, 0))
        return nullptr;
    return frame;
}

// The producer of its own on the clip's file, opened again when the frames
// come from another file (a filter on a whole track).
// Called with the source lock held.
static void OpenOwnProducer(TrailFilter* trail, const std::string& resource)
{
    if (resource == trail->resource)
        return;
    if (trail->own)
        mlt_producer_close(trail->own);
    trail->own = nullptr;
    ForgetFrames(trail->service.store);
    trail->resource = resource;
    if (resource.empty())
        return;
    mlt_profile profile = mlt_service_profile(MLT_FILTER_SERVICE(trail->filter));
    trail->own = mlt_factory_producer(profile, nullptr, resource.c_str());
    if (!trail->own)
        mlt_log_warning(MLT_FILTER_SERVICE(trail->filter),
                        "%s: %s cannot be opened a second time for the earlier frames; the trail is left out\n",
                        trail->service.names.plugin, resource.c_str());
}

// A read-only property: the frames fetched from the filter's own producer.
static void CountFetch(void* context, int64_t fetched)
{
    mlt_properties_set_int64(MLT_FILTER_PROPERTIES(static_cast<TrailFilter*>(context)->filter), "fetched", fetched);
}

static int FilterGetImage(mlt_frame frame, uint8_t** image, mlt_image_format* format, int* width, int* height,
                          int)  // the picture is always a new image
{
    mlt_filter filter = static_cast<mlt_filter>(mlt_frame_pop_service(frame));
    TrailFilter* trail = static_cast<TrailFilter*>(filter->child);
    return GetTrailImage(&trail->service, frame, image, format, width, height);
}

static mlt_frame FilterProcess(mlt_filter filter, mlt_frame frame)
{
    TrailFilter* trail = static_cast<TrailFilter*>(filter->child);
    FrameJob* job = new (std::nothrow) FrameJob;
    if (!job)
        return frame;
    job->position = mlt_frame_original_position(frame);
    ReadValues(*trail->service.filter, MLT_FILTER_PROPERTIES(filter), int(mlt_filter_get_position(filter, frame)),
               int(mlt_filter_get_length2(filter, frame)), job);
    bool gathered;
    {
        std::lock_guard<std::mutex> guard(trail->sourceLock);
        try {
            OpenOwnProducer(trail, ResourceOf(frame));
        } catch (const std::bad_alloc&) {
            mlt_log_error(MLT_FILTER_SERVICE(filter), "%s: no memory for the clip's name; the frame passes through\n",
                          trail->service.names.plugin);
            delete job;
            return frame;
        }
        gathered = GatherFrames(&trail->service, job, SourceFetcher{FetchFromOwn, trail});
    }
    if (gathered && AttachToFrame(&trail->service, frame, job)) {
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
    if (!StartTrailService(&trail->service, filter, MLT_FILTER_SERVICE(mltFilter))) {
        delete trail;
        mlt_filter_close(mltFilter);
        return nullptr;
    }
    trail->service.countFetch = CountFetch;
    trail->service.countContext = trail;
    SetDefaultValues(filter, MLT_FILTER_PROPERTIES(mltFilter));
    mltFilter->child = trail;
    mltFilter->process = FilterProcess;
    mltFilter->close = FilterClose;
    return mltFilter;
}
