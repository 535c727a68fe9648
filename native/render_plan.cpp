// The stand-in host: every buffer is one pixel whose value names what the
// buffer shows (the current frame, a frame asked for, or the destination after
// a mix), so the renderer's own copies carry those names from buffer to
// buffer, and each blendCopy into the destination is written down.
#include "render_plan.h"

#include <string.h>

#include "../api/record_tables.h"

enum : uint32_t {
    kShowsNothing = 0,         // a new buffer, before a frame is asked into it
    kShowsCurrent = 1,
    kShowsAsked = 2,           // + the index of the frame asked for
    kShowsMixed = 0x80000000,  // + the index of the mix that made it
};

struct StandIn {
    uint32_t shows;
};

struct Mix {
    uint32_t under;  // what the destination showed before
    uint32_t over;   // what was laid over it
    uint32_t level;
};

struct PlanningHost {
    RecordTables tables;
    StandIn source{kShowsCurrent}, dest{kShowsCurrent};
    StandIn scratch[4];
    uint32_t scratchUsed = 0;
    int64_t asked[kMostPlanSteps];
    uint32_t askedCount = 0;
    Mix mixes[kMostPlanSteps];
    uint32_t mixCount = 0;
    bool overflowed = false;
    const void* blockMasterPointer = nullptr;  // what the record's paramsHandle points at
};

// newBuffer is handed only the bounds; one plan at a time per thread.
static thread_local PlanningHost* planning = nullptr;

static const BufferRect kOnePixel = {0, 0, 1, 1};

static StandIn* StandInOf(PixelBuffer buffer) { return static_cast<StandIn*>(buffer); }

static void* HOSTAPI GetPixels(PixelBuffer buffer) { return &StandInOf(buffer)->shows; }
static int32_t HOSTAPI GetBounds(PixelBuffer, BufferRect* bounds)
{
    *bounds = kOnePixel;
    return 0;
}
static int32_t HOSTAPI GetRowBytes(PixelBuffer) { return 4; }

static PixelBuffer HOSTAPI NewBuffer(BufferRect*)
{
    PlanningHost* host = planning;
    if (!host || host->scratchUsed == sizeof host->scratch / sizeof host->scratch[0])
        return nullptr;
    StandIn* buffer = &host->scratch[host->scratchUsed++];
    buffer->shows = kShowsNothing;
    return buffer;
}

static int32_t HOSTAPI DisposeBuffer(PixelBuffer) { return 0; }

static int32_t HOSTAPI GetFrame(int32_t time, PixelBuffer buffer, BufferRect*, void* callbackData)
{
    PlanningHost* host = static_cast<PlanningHost*>(callbackData);
    if (host->askedCount == kMostPlanSteps) {
        host->overflowed = true;
        return -1;
    }
    host->asked[host->askedCount] = time;
    StandInOf(buffer)->shows = kShowsAsked + host->askedCount++;
    return 0;
}

static int32_t HOSTAPI BlendCopy(PixelBuffer source, PixelBuffer dest, BufferRect*, BufferRect*, int32_t mode, int32_t)
{
    PlanningHost* host = planning;
    if ((mode & 0xFF00) != kBlendModeLevel || !host)
        return -1;
    uint32_t level = uint32_t(mode) & 0xFF;
    if (level == 0)
        return 0;
    if (dest != &host->dest || host->mixCount == kMostPlanSteps) {
        host->overflowed = true;  // the native hosts mix only into the destination
        return -1;
    }
    host->mixes[host->mixCount] = Mix{host->dest.shows, StandInOf(source)->shows, level};
    host->dest.shows = kShowsMixed + host->mixCount++;
    return 0;
}

static HostHandle HOSTAPI NewHandle(int32_t) { return nullptr; }
static int32_t HOSTAPI LockHandle(HostHandle) { return 0; }

static int64_t PositionShown(const PlanningHost& host, uint32_t shows, int64_t current)
{
    if (shows >= kShowsAsked && shows - kShowsAsked < host.askedCount)
        return host.asked[shows - kShowsAsked];
    return current;  // the current frame, or a buffer that never had a frame asked into it
}

static void PlanAlone(int64_t position, RenderPlan* plan)
{
    plan->position = plan->base = position;
    plan->stepCount = 0;
}

void PlanFrame(const FilterDescription& description, const void* block, int64_t position, bool fieldRendering,
               RenderPlan* plan)
{
    PlanAlone(position, plan);
    if (position < 0 || position > INT32_MAX)
        return;
    PlanningHost host;
    RecordTables& tables = host.tables;
    tables.memory.newHandle = NewHandle;
    tables.memory.lockHandle = LockHandle;
    tables.memory.unlockHandle = LockHandle;
    tables.buffers = BufferServices{GetPixels, GetBounds, GetRowBytes, NewBuffer, DisposeBuffer};
    tables.blit.blendCopy = BlendCopy;
    tables.timeInfo.timeScale = 1;
    tables.timeInfo.frameDuration = 1;  // one unit a frame, or a field
    host.blockMasterPointer = block;
    HostVideoRecord& record = tables.record;
    record.paramsHandle = const_cast<void**>(&host.blockMasterPointer);
    record.sourceBuffer = &host.source;
    record.destBuffer = &host.dest;
    record.callbackData = &host;
    record.getFrame = GetFrame;
    record.currentTime = int32_t(position);
    record.sizeFlags = fieldRendering ? kFieldRenderingUpperFirst : 0;

    PlanningHost* outer = planning;
    planning = &host;
    description.render(tables.Handle(), block);
    planning = outer;
    if (host.overflowed)
        return;

    // Back from what the destination shows to the frame it started as.
    uint32_t chain[kMostPlanSteps];
    uint32_t length = 0;
    uint32_t shows = host.dest.shows;
    while (shows >= kShowsMixed) {
        const Mix& mix = host.mixes[shows - kShowsMixed];
        chain[length++] = shows - kShowsMixed;
        shows = mix.under;
    }
    plan->base = PositionShown(host, shows, position);
    for (uint32_t i = 0; i < length; ++i) {
        const Mix& mix = host.mixes[chain[length - 1 - i]];
        plan->steps[i] = PlanStep{PositionShown(host, mix.over, position), mix.level};
    }
    plan->stepCount = length;
}

uint32_t PlanSources(const RenderPlan& plan, int64_t* positions)
{
    uint32_t count = 0;
    auto add = [&](int64_t position) {
        if (position == plan.position)
            return;
        for (uint32_t i = 0; i < count; ++i)
            if (positions[i] == position)
                return;
        positions[count++] = position;
    };
    add(plan.base);
    for (uint32_t i = 0; i < plan.stepCount && count < kMostPlanSteps; ++i)
        add(plan.steps[i].position);
    return count;
}
