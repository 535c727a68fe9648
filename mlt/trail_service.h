// What a link and a filter of this module share: one filter over frames
// served by position. Each frame's values are read when the host asks for the
// frame (animated properties, in the fields' own units), and its picture is
// rendered when the host asks for the image, on whatever thread it asks, with
// the earlier frames from the cache, fetched from the source when missing.
#pragma once

#include <stdint.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

extern "C" {
#include <framework/mlt.h>
}

#include "../api/filter_names.h"
#include "../api/filter_description.h"
#include "../native/frame_reach.h"
#include "../native/position_renderer.h"
#include "frame_cache.h"

// Frames the host has asked for whose pictures are still to come: a
// rendering on another thread that reaches one waits for it instead of
// fetching it again (hosts render several frames at once, in order).
struct PendingFrames {
    std::mutex lock;
    std::condition_variable arrived;
    std::multiset<int64_t> positions;
};

// The host's picture as the renderers see it: the bytes of an 8-bit format
// (RGBA, RGB, packed or planar YUV) laid out as rows of 4-byte pixels. The
// renderers mix byte by byte, so a picture is rendered in the format the
// host works in, with no conversion on the way.
struct ImageShape {
    mlt_image_format format = mlt_image_none;
    int width = 0, height = 0;           // the picture's
    uint32_t viewWidth = 0, viewHeight = 0;  // the renderers'
};

// The shape of a picture in that format, when it has one.
bool ShapeOf(mlt_image_format format, int width, int height, ImageShape* shape);

// The format to ask the source for, for a host that asks for this one: the
// same when it is one of the shaped formats, RGBA otherwise.
mlt_image_format FormatToRender(mlt_image_format asked);

struct TrailService {
    const FilterDescription* filter = nullptr;
    ImageShape shape;  // the frames kept are of this shape; changed under the cache's source lock
    FilterNames names{};
    bool budgetHeldToAvailable = false;
    FrameCache cache;

    std::mutex renderersLock;
    std::vector<PositionRenderer*> idleRenderers;  // one for each rendering at once, kept for the next
    uint32_t renderingsUnderWay = 0;
    uint32_t mostUnderWay = 1;  // the most renderings ever under way at once

    std::shared_ptr<PendingFrames> pending = std::make_shared<PendingFrames>();

    bool toldShort = false;
};

// What one frame is rendered with: its values and its place in the source.
struct FrameJob {
    uint32_t block[kMaxBlockFields];
    // Each field's largest value over its keyframes: what the cache keeps
    // for, so that a trail growing along the clip still finds its frames.
    uint32_t widest[kMaxBlockFields];
    int64_t position;
    // Whether the host's picture is the frame at its position as the earlier
    // frames are made, and may be kept to stand for it.
    bool keepHostFrame = true;
};

void StartTrailService(TrailService* service, const FilterDescription& filter, const FrameFetcher& fetcher);
void StopTrailService(TrailService* service);

// Sets each field's property to its default, unless already set.
void SetDefaultValues(const FilterDescription& filter, mlt_properties properties);

// The job's values at a frame of the animation (position of length frames),
// each rounded to a whole number and kept to the field's bounds.
void ReadValues(const FilterDescription& filter, mlt_properties properties, int position, int length, FrameJob* job);

// A job kept with its frame, awaited while its picture may be kept.
struct AttachedJob {
    FrameJob job;
    std::shared_ptr<PendingFrames> pending;
    bool awaited;
};

// Renders the frame whose picture is current (of that shape) by the job into
// a new image of the frame's; the current frame is kept for later renderings
// when the settings can reach it. 0 when done.
int RenderTrailImage(TrailService* service, mlt_frame frame, AttachedJob* attached, uint8_t* current,
                     const ImageShape& shape, uint8_t** image);

// A link's or a filter's get_image: the frame's picture in a format the
// renderers take, then its trail rendered by the job the
// owner attached. *rendering holds the frame while it renders, for the
// owner's fetcher. A frame without a job passes through.
int GetTrailImage(TrailService* service, mlt_service owner, mlt_frame frame, uint8_t** image,
                  mlt_image_format* format, int* width, int* height, mlt_frame* rendering);

// The source's frame at position in the service's shape into memory of its
// size: what a link's and a filter's fetchers share. The caller holds the
// cache's source lock.
bool FetchShaped(TrailService* service, mlt_producer source, mlt_frame consumerFrame, int64_t position,
                 uint8_t* into);

// The job of a frame under a service's own key, kept with the frame; its
// frame is awaited from now until its picture is kept or the frame is gone.
bool AttachJob(TrailService* trail, mlt_frame frame, mlt_service service, const FrameJob& job);
AttachedJob* JobOf(mlt_frame frame, mlt_service service);

// Copies the consumer's requests on a frame (consumer.*) to a frame fetched
// for it, so that both are scaled and converted alike.
void PassConsumerRequests(mlt_frame to, mlt_frame from);
