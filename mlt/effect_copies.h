// The effects a filter runs behind (those attached before it on the clip's
// producer, and on the producers beneath that one), copied onto the filter's
// own producer, so that the earlier frames it takes from there are made the
// way the host made the current one: the same effects, with their values at
// each earlier position.
#pragma once

#include <string>
#include <vector>

extern "C" {
#include <framework/mlt.h>
}

struct EffectCopies {
    std::string made;  // what the copies were made from; empty before the first frame
    std::vector<mlt_filter> copies;  // in the order the host applies the originals
    // Attached to the filter's own producer: applies the copies to each of
    // its frames, whatever their position.
    mlt_filter applier = nullptr;
    mlt_producer appliedTo = nullptr;
    // False when an effect above cannot be copied: the earlier frames are then
    // the file's as it decodes, and the host's pictures, made with the effect,
    // never stand in for them.
    bool exact = true;
};

// A filter's process function, to tell the module's own filters by.
typedef mlt_frame (*ProcessFunction)(mlt_filter, mlt_frame);

// Brings the copies up to date with the effects above filter, as they stand
// at this frame (the frame filter is processing), and applies them to own's
// frames. True when the copies changed, so that frames made before are
// stale. The caller holds the lock own is read under. plugin names the
// filter in the log.
bool FollowEffectsAbove(EffectCopies* copies, mlt_filter filter, mlt_frame frame, mlt_producer own,
                        ProcessFunction ours, const char* plugin);

void CloseEffectCopies(EffectCopies* copies);
