// The link: in a chain (melt's -chain … -link, Shotcut) it asks the producer
// behind it for any frame by position, so the earlier frames are the clip's
// own, before a trimmed clip's in-point too.
#include "trail_link.h"

#include <new>

#include "trail_service.h"

struct TrailLink {
    TrailService service;
    mlt_link link = nullptr;
    std::mutex sourceLock;  // seeking the producer behind and asking it for a frame
};

static TrailLink* TrailOf(mlt_link link) { return static_cast<TrailLink*>(link->child); }

// The producer behind the link's frame at position, its picture still to come.
static mlt_frame FetchFromNext(void* context, int64_t position)
{
    TrailLink* trail = static_cast<TrailLink*>(context);
    if (position < 0 || position > INT32_MAX)
        return nullptr;
    mlt_frame frame = nullptr;
    mlt_producer_seek(trail->link->next, mlt_position(position));
    if (mlt_service_get_frame(MLT_PRODUCER_SERVICE(trail->link->next), &frame, 0))
        return nullptr;
    return frame;
}

// A read-only property: the pictures decoded from the source besides those
// the link was handed (playing forward decodes none).
static void CountFetch(void* context, int64_t fetched)
{
    mlt_properties_set_int64(MLT_LINK_PROPERTIES(static_cast<TrailLink*>(context)->link), "fetched", fetched);
}

static int LinkGetImage(mlt_frame frame, uint8_t** image, mlt_image_format* format, int* width, int* height,
                        int)  // the picture is always a new image
{
    mlt_link link = static_cast<mlt_link>(mlt_frame_pop_service(frame));
    return GetTrailImage(&TrailOf(link)->service, frame, image, format, width, height);
}

static int LinkGetFrame(mlt_link link, mlt_frame_ptr frame, int index)
{
    TrailLink* trail = TrailOf(link);
    mlt_producer producer = MLT_LINK_PRODUCER(link);
    mlt_position position = mlt_producer_position(producer);
    FrameJob* job = new (std::nothrow) FrameJob;
    int error;
    {
        std::lock_guard<std::mutex> guard(trail->sourceLock);
        if (job) {
            job->position = position;
            // The link plays the source's positions; keyframes count from the
            // clip's in-point, which is the chain's.
            mlt_properties properties = MLT_LINK_PROPERTIES(link);
            mlt_chain chain = static_cast<mlt_chain>(mlt_properties_get_data(properties, "chain", nullptr));
            mlt_producer clip = chain ? MLT_CHAIN_PRODUCER(chain) : producer;
            ReadValues(*trail->service.filter, properties, int(position - mlt_producer_get_in(clip)),
                       int(mlt_producer_get_playtime(clip)), job);
        }
        // The earlier frames first, then the frame itself: the producer ends
        // where the chain left it.
        bool gathered = job && GatherFrames(&trail->service, job, SourceFetcher{FetchFromNext, trail});
        mlt_producer_seek(link->next, position);
        error = mlt_service_get_frame(MLT_PRODUCER_SERVICE(link->next), frame, index);
        if (error || !*frame) {
            if (gathered)
                DropJob(job);
        } else if (gathered && AttachToFrame(&trail->service, *frame, job)) {
            mlt_frame_push_service(*frame, link);
            mlt_frame_push_get_image(*frame, LinkGetImage);
        }
    }
    mlt_producer_prepare_next(producer);
    return error;
}

static void LinkConfigure(mlt_link link, mlt_profile chainProfile)
{
    // Keyframes count in the chain's frames.
    mlt_service_set_profile(MLT_LINK_SERVICE(link), chainProfile);
}

static void LinkClose(mlt_link link)
{
    TrailLink* trail = TrailOf(link);
    StopTrailService(&trail->service);
    delete trail;
    link->child = nullptr;
    link->close = nullptr;
    mlt_link_close(link);
    free(link);
}

mlt_link NewTrailLink(const FilterDescription& filter)
{
    mlt_link link = mlt_link_init();
    TrailLink* trail = new (std::nothrow) TrailLink;
    if (!link || !trail || !StartTrailService(&trail->service, filter, MLT_LINK_SERVICE(link))) {
        delete trail;
        if (link)
            mlt_link_close(link);
        return nullptr;
    }
    trail->link = link;
    trail->service.countFetch = CountFetch;
    trail->service.countContext = trail;
    SetDefaultValues(filter, MLT_LINK_PROPERTIES(link));
    link->child = trail;
    link->get_frame = LinkGetFrame;
    link->configure = LinkConfigure;
    link->close = LinkClose;
    return link;
}
