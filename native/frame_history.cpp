#include "frame_history.h"

#include <stdio.h>

#include "aligned_memory.h"

#include <algorithm>

// Frames start on a cache line, so rows copied on different threads never share one.
constexpr size_t kFrameAlignment = 64;
// Spare frames kept for reuse beyond the ones in use; the rest are freed.
constexpr size_t kMostSpares = 2;
// What a frame costs beside its pixels: the allocator's header and padding,
// and its entry in the list. It counts for tiny frames, kept by the million.
constexpr uint64_t kFrameBookkeeping = 160;

static uint64_t KeptFrameCost(size_t frameBytes)
{
    uint64_t rounded = (uint64_t(frameBytes) + kFrameAlignment - 1) / kFrameAlignment * kFrameAlignment;
    return rounded + kFrameBookkeeping;
}

static uint64_t FramesWithinBudget(const FrameHistory& history)
{
    return history.budgetBytes / KeptFrameCost(history.frameBytes);
}

static const uint8_t* FindFrame(const FrameHistory& history, int64_t index)
{
    auto found = std::lower_bound(history.kept.begin(), history.kept.end(), index,
                                  [](const KeptFrame& frame, int64_t value) { return frame.index < value; });
    return found != history.kept.end() && found->index == index ? found->pixels : nullptr;
}

static void Recycle(FrameHistory* history, uint8_t* pixels)
{
    if (history->spare.size() < kMostSpares)
        history->spare.push_back(pixels);
    else
        FreeAligned(pixels);
}

static void LetGoOf(FrameHistory* history, int64_t oldest, int64_t origin, uint32_t holdPeriod)
{
    std::deque<KeptFrame>& kept = history->kept;
    while (!kept.empty() && kept.front().index < oldest) {
        Recycle(history, kept.front().pixels);
        kept.pop_front();
    }
    if (holdPeriod <= 1)
        return;
    // Only hold points are kept then, a frame or two.
    for (auto frame = kept.begin(); frame != kept.end();) {
        if ((frame->index - origin) % int64_t(holdPeriod) != 0) {
            Recycle(history, frame->pixels);
            frame = kept.erase(frame);
        } else {
            ++frame;
        }
    }
}

static void KeepAtMost(FrameHistory* history, uint64_t frames)
{
    while (history->kept.size() > frames) {
        Recycle(history, history->kept.front().pixels);
        history->kept.pop_front();
    }
}

static void LetGoOfFrame(FrameHistory* history, int64_t index)
{
    for (auto frame = history->kept.begin(); frame != history->kept.end(); ++frame) {
        if (frame->index == index) {
            Recycle(history, frame->pixels);
            history->kept.erase(frame);
            return;
        }
    }
}

static void LetGoOfAll(FrameHistory* history)
{
    KeepAtMost(history, 0);
}

static uint8_t* AddFrame(FrameHistory* history, int64_t index)
{
    uint8_t* pixels = nullptr;
    if (!history->spare.empty()) {
        pixels = history->spare.back();
        history->spare.pop_back();
    } else {
        size_t bytes = (history->frameBytes + kFrameAlignment - 1) / kFrameAlignment * kFrameAlignment;
        pixels = static_cast<uint8_t*>(AllocateAligned(kFrameAlignment, bytes));
        if (!pixels)
            return nullptr;
    }
    history->kept.push_back(KeptFrame{index, pixels});
    return pixels;
}

// ---- the keep rules ----

static double Megabytes(uint64_t bytes) { return double(bytes) / (1 << 20); }

static void TellShortOfFrames(FrameKeeper* keeper, uint64_t framesBack, uint64_t held, const char* why)
{
    if (keeper->toldShortOfFrames)
        return;
    keeper->toldShortOfFrames = true;
    const FilterNames& names = *keeper->names;
    fprintf(stderr,
            "%s: the settings reach %llu frames back (%.0f MB at %ux%u) but %s holds %llu; "
            "what lies beyond them is left out, as before the clip's start (%s=MB sets the budget, now %.0f MB)\n",
            names.plugin, (unsigned long long)framesBack,
            Megabytes(framesBack * KeptFrameCost(keeper->history.frameBytes)), keeper->width, keeper->height, why,
            (unsigned long long)held, names.memoryVariable, Megabytes(keeper->history.budgetBytes));
}

// What holds the budget down: the variable's (or the default's) figure, or
// the memory the machine had when the instance started.
static const char* BudgetWords(const FrameKeeper* keeper)
{
    return keeper->budgetHeldToAvailable ? "half the memory the machine has available" : "the memory budget";
}

static int64_t PlaceArrival(FrameKeeper* keeper, FrameArrival arrival)
{
    if (keeper->startOver)
        arrival = kNewHistory;
    keeper->startOver = false;
    switch (arrival) {
    case kNextFrame:
        return ++keeper->current;
    case kSameFrame:
        LetGoOfFrame(&keeper->history, keeper->current);  // it is the frame rendered again
        return keeper->current;
    default:
        LetGoOfAll(&keeper->history);
        return keeper->current = 0;
    }
}

// The frame is kept when the reach is more than none and, for a filter that
// holds, when it is a hold point; in free memory, copied into while the
// renderer runs, or (when the budget is full) in the oldest frame's, which
// the rendering may still read, copied into after it.
KeepPlan PlanKeeping(FrameKeeper* keeper, FrameArrival arrival, const FrameReach& reach)
{
    FrameHistory* history = &keeper->history;
    int64_t n = PlaceArrival(keeper, arrival);
    int64_t origin = history->kept.empty() ? n : history->kept.front().index;
    uint32_t period = reach.holdPeriod ? reach.holdPeriod : 1;
    LetGoOf(history, n - int64_t(reach.framesBack), origin, period);
    origin = history->kept.empty() ? n : history->kept.front().index;
    KeepPlan plan{history, keeper->width, keeper->height, n, origin, nullptr, false};
    if (reach.framesBack == 0 || (n - origin) % period != 0)
        return plan;

    uint64_t limit = FramesWithinBudget(*history);
    if (history->kept.size() < limit) {
        plan.into = AddFrame(history, n);
        if (!plan.into)
            TellShortOfFrames(keeper, reach.framesBack, history->kept.size(), "the memory to be had");
        return plan;
    }
    if (limit == 0)
        TellShortOfFrames(keeper, reach.framesBack, 0, BudgetWords(keeper));
    plan.afterwards = limit > 0;
    return plan;
}

static bool KeptFrameAt(void* context, int64_t time, ImageView* frame, bool*)
{
    const KeepPlan* plan = static_cast<const KeepPlan*>(context);
    uint8_t* pixels = const_cast<uint8_t*>(FindFrame(*plan->history, plan->origin + time));
    if (!pixels)
        return false;
    *frame = PackedImage(pixels, plan->width, plan->height);
    return true;
}

FrameSupplier KeptFrameSupplier(KeepPlan* plan) { return FrameSupplier{KeptFrameAt, plan}; }

// Only losing a frame that the next frame can reach leaves anything out: the
// oldest is kept so long only for this frame to be rendered again.
uint8_t* RoomAfterwards(FrameKeeper* keeper, const FrameReach& reach, const KeepPlan& plan)
{
    FrameHistory* history = &keeper->history;
    uint64_t limit = FramesWithinBudget(*history);
    const KeptFrame& newestLetGo = history->kept[history->kept.size() - limit];
    if (newestLetGo.index >= plan.index + 1 - int64_t(reach.framesBack))
        TellShortOfFrames(keeper, reach.framesBack, limit, BudgetWords(keeper));
    KeepAtMost(history, limit - 1);
    return AddFrame(history, plan.index);
}

void ForgetKept(FrameKeeper* keeper)
{
    LetGoOfAll(&keeper->history);
    keeper->startOver = true;
}

void TrimSpares(FrameKeeper* keeper)
{
    FrameHistory* history = &keeper->history;
    uint64_t frames = FramesWithinBudget(*history);
    while (!history->spare.empty() && history->kept.size() + history->spare.size() > frames) {
        FreeAligned(history->spare.back());
        history->spare.pop_back();
    }
}

void ReleaseHistory(FrameKeeper* keeper)
{
    FrameHistory* history = &keeper->history;
    for (const KeptFrame& frame : history->kept)
        FreeAligned(frame.pixels);
    for (uint8_t* pixels : history->spare)
        FreeAligned(pixels);
    history->kept.clear();
    history->spare.clear();
}
