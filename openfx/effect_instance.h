// An instance as the bundle keeps it for the host: its filter, its clips and
// parameters, and renderers lent to one rendering at a time each, so a host
// may render several frames of one instance at once.
#pragma once

#include <stdint.h>

#include <mutex>
#include <vector>

#include "ofxImageEffect.h"

#include "../native/frame_render.h"
#include "../native/frame_reach.h"

struct RenderSlot {
    FrameStore* store;
    FrameRenderer* renderer;
    ImageFormat format;  // as the store was last configured
    bool configured;
};

struct EffectInstance {
    const FilterDescription* description;
    OfxImageEffectHandle effect;
    OfxImageClipHandle source;
    OfxImageClipHandle output;
    OfxParamHandle params[kMaxBlockFields];
    std::mutex slotLock;
    std::vector<RenderSlot> idleSlots;
};

// Null, with a line in the host's log, when the host's clips or parameters
// are not those described.
EffectInstance* NewEffectInstance(const FilterDescription& description, OfxImageEffectHandle effect);
void DeleteEffectInstance(EffectInstance* instance);

// The block's values at a time of the host's: each parameter as keyed there,
// kept within the field's bounds.
void BlockAt(const EffectInstance& instance, double time, uint8_t* block);

// A renderer for one rendering in that format, and back when it is done;
// false, with a line in the host's log, when there is no memory for one.
bool TakeSlot(EffectInstance* instance, const ImageFormat& format, RenderSlot* slot);
void GiveBackSlot(EffectInstance* instance, const RenderSlot& slot);
