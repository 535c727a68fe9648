// What a link and a filter of this module share: one filter over frames by
// position. When the host asks for a frame (get_frame), its values are read
// (animated properties, in the fields' own units) and the earlier frames its
// rendering reaches are gathered: held in the store, or the source's frames
// at those positions, still to be decoded. When the host asks for the
// frame's picture (get_image), on whatever thread, the gathered frames are
// decoded, each once, put into the store, and the picture is rendered.
#pragma once

#include <stdint.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <vector>

extern "C" {
#include <framework/mlt.h>
}

#include "../api/filter_description.h"
#include "../api/filter_names.h"
#include "../native/frame_reach.h"
#include "../native/frame_render.h"
#include "source_slots.h"

// The source's frame at position, its picture not yet decoded; null when the
// source has none. Called from get_frame only.
struct SourceFetcher {
    mlt_frame (*fetch)(void* context, int64_t position);
    void* context;
};

struct TrailService {
    const FilterDescription* filter = nullptr;
    FilterNames names{};
    mlt_service owner = nullptr;  // whose log the messages go to
    FrameStore* store = nullptr;

    // Renderings share the store's format; a picture of another format or
    // size configures it anew, alone.
    std::shared_mutex formatLock;
    ImageFormat format{};
    mlt_image_format imageFormat = mlt_image_none;
    int width = 0, height = 0;

    SourceSlots slots;

    std::mutex renderersLock;
    std::vector<FrameRenderer*> idleRenderers;  // one for each rendering at once, kept for the next
    uint32_t renderingsUnderWay = 0;
    uint32_t mostUnderWay = 1;  // the most renderings ever under way at once

    // Pictures decoded from the source besides the frames the host handed.
    std::atomic<uint64_t> turns{0};  // frames asked for, in the host's order
    std::atomic<int64_t> fetched{0};
    void (*countFetch)(void* context, int64_t fetched) = nullptr;  // told after each frame's decoding
    void* countContext = nullptr;
};

// What one frame is rendered with: its values, its place in the source, and
// the earlier frames gathered for it.
struct FrameJob {
    uint32_t block[kMaxBlockFields] = {};
    // Each field's largest value over its keyframes: what the store keeps
    // for, so that a trail growing along the clip still finds its frames.
    uint32_t widest[kMaxBlockFields] = {};
    int64_t position = 0;
    // Whether the host's picture is the frame at its position as the earlier
    // frames are made, and may stand for it in other renderings.
    bool keepHostFrame = true;
    uint64_t turn = 0;  // the frame's place among those the host asked for
    TrailService* service = nullptr;
    SlotRef own;                          // this frame's picture, for the renderings that reach it
    std::vector<SlotRef> gathered;        // in source order
    std::vector<StoredFrameHandle> held;  // frames the store held when the frame was asked for
    int64_t reachFirst = 0, reachLast = -1;  // told the store while the job lives
};

// Null, with one line in the owner's log, when there is no memory for it.
bool StartTrailService(TrailService* service, const FilterDescription& filter, mlt_service owner);
void StopTrailService(TrailService* service);

// Sets each field's property to its default, unless already set.
void SetDefaultValues(const FilterDescription& filter, mlt_properties properties);

// The job's values at a frame of the animation (position of length frames),
// each rounded to a whole number and kept to the field's bounds.
void ReadValues(const FilterDescription& filter, mlt_properties properties, int position, int length, FrameJob* job);

// get_frame's part, before the frame itself is asked of the source (which
// the fetcher moves): gathers what the job's rendering reaches. False, the
// job gone, when there is no memory for it (the frame then passes through).
bool GatherFrames(TrailService* service, FrameJob* job, const SourceFetcher& fetcher);
// Then the job goes with the frame, under the owner's key; false, the job
// gone, when it cannot.
bool AttachToFrame(TrailService* service, mlt_frame frame, FrameJob* job);
// A job gathered for a frame that did not come.
void DropJob(FrameJob* job);

// get_image's part: the frame's picture in a format the core renders, then
// its trail rendered by the attached job. A frame without a job passes
// through.
int GetTrailImage(TrailService* service, mlt_frame frame, uint8_t** image, mlt_image_format* format, int* width,
                  int* height);
