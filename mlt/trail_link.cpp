// The link: in a chain (melt's -chain … -link, Shotcut) it asks the producer
// behind it for any frame by position, so the earlier frames are the clip's
// own, before a trimmed clip's in-point too.
#include "trail_link.h"

#include <string.h>

#include <new>

#include "keyframe_origin.h"
#include "trail_service.h"

struct TrailLink {
    TrailService service;
    mlt_link link = nullptr;
};

static TrailLink* TrailOf(mlt_link link) { return static_cast<TrailLink*>(link->child); }

// One earlier frame from the producer behind the link, the way the current
// one came: at the size and with the consumer's requests of the frame being
// rendered (held in fetchFor while it renders).
static thread_local mlt_frame fetchFor = nullptr;

static bool FetchFromNext(void* context, int64_t position, uint32_t, uint32_t, uint8_t* into)
{
    TrailLink* trail = static_cast<TrailLink*>(context);
    return FetchShaped(&trail->service, trail->link->next, fetchFor, position, into);
}

// A read-only property: the frames fetched from the source besides those the
// link was handed (playing forward fetches none). Its name starts with "_",
// which the XML consumer leaves out of a project.
static void CountFetch(void* context, uint64_t fetches)
{
    mlt_properties_set_int64(MLT_LINK_PROPERTIES(static_cast<TrailLink*>(context)->link), "_fetched",
                             int64_t(fetches));
}

static int LinkGetImage(mlt_frame frame, uint8_t** image, mlt_image_format* format, int* width, int* height,
                        int)  // the picture is always a new image
{
    mlt_link link = static_cast<mlt_link>(mlt_frame_pop_service(frame));
    return GetTrailImage(&TrailOf(link)->service, MLT_LINK_SERVICE(link), frame, image, format, width, height,
                         &fetchFor);
}

static int LinkGetFrame(mlt_link link, mlt_frame_ptr frame, int index)
{
    TrailLink* trail = TrailOf(link);
    mlt_producer producer = MLT_LINK_PRODUCER(link);
    mlt_position position = mlt_producer_position(producer);
    int error;
    {
        // The renderings fetch from the same producer on their own threads.
        std::lock_guard<std::mutex> guard(trail->service.cache.sourceLock);
        mlt_producer_seek(link->next, position);
        error = mlt_service_get_frame(MLT_PRODUCER_SERVICE(link->next), frame, index);
    }
    if (!error && *frame) {
        FrameJob job{};
        job.position = position;
        AnimationClock clock = LinkAnimationClock(link, position);  // the link plays the source's positions
        ReadValues(*trail->service.filter, MLT_LINK_PROPERTIES(link), clock.position, clock.length, &job);
        if (AttachJob(&trail->service, *frame, MLT_LINK_SERVICE(link), job)) {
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
    if (!link || !trail) {
        delete trail;
        if (link)
            mlt_link_close(link);
        return nullptr;
    }
    trail->link = link;
    StartTrailService(&trail->service, filter, FrameFetcher{FetchFromNext, trail});
    trail->service.cache.countFetch = CountFetch;
    SetDefaultValues(filter, MLT_LINK_PROPERTIES(link));
    link->child = trail;
    link->get_frame = LinkGetFrame;
    link->configure = LinkConfigure;
    link->close = LinkClose;
    return link;
}
