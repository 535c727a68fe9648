// What a filter's renderer makes of one frame, learnt by running the very
// renderer the .prm runs against a host whose buffers are stand-ins of one
// pixel: the frame it copies into the destination, and the earlier frames it
// then lays over it in turn, each at its level. Every native host applies
// the plan to its own planes and depth (plane_mix.h), so each frame is the
// .prm's at every depth by construction.
#pragma once

#include <stdint.h>

#include "../api/filter_description.h"

enum { kMostPlanSteps = 256 };

struct PlanStep {
    int64_t position;  // the frame laid over
    uint32_t level;    // 1..255, of 256
};

struct RenderPlan {
    int64_t position;  // the frame rendered
    int64_t base;      // what the destination starts as: position itself, or a held frame
    uint32_t stepCount;
    PlanStep steps[kMostPlanSteps];
};

// Positions count frames from the clip's first (0), or fields when
// fieldRendering (two a frame, upper first, as an editor counts them when it
// renders by field). Nothing before position 0 is asked for; a position past
// 2^31 - 1 is planned as itself alone.
void PlanFrame(const FilterDescription& description, const void* block, int64_t position, bool fieldRendering,
               RenderPlan* plan);

// The positions other than the plan's own that it reads, each once, in the
// order the renderer asked for them: what a pull host fetches. Returns how
// many (at most kMostPlanSteps).
uint32_t PlanSources(const RenderPlan& plan, int64_t* positions);
