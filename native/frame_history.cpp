#include "frame_history.h"

#include <stdlib.h>

#include <algorithm>

// Frames start on a cache line, so rows copied on different threads never share one.
constexpr size_t kFrameAlignment = 64;
// Spare frames kept for reuse beyond the ones in use; the rest are freed.
constexpr size_t kMostSpares = 2;
// What a frame costs beside its pixels: the allocator's header and padding,
// and its entry in the list. It counts for tiny frames, kept by the million.
constexpr uint64_t kFrameBookkeeping = 160;

uint64_t KeptFrameCost(size_t frameBytes)
{
    uint64_t rounded = (uint64_t(frameBytes) + kFrameAlignment - 1) / kFrameAlignment * kFrameAlignment;
    return rounded + kFrameBookkeeping;
}

uint64_t FramesWithinBudget(const FrameHistory& history)
{
    return history.budgetBytes / KeptFrameCost(history.frameBytes);
}

const uint8_t* FindFrame(const FrameHistory& history, int64_t index)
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
        free(pixels);
}

void LetGoOf(FrameHistory* history, int64_t oldest, int64_t origin, uint32_t holdPeriod)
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

void KeepAtMost(FrameHistory* history, uint64_t frames)
{
    while (history->kept.size() > frames) {
        Recycle(history, history->kept.front().pixels);
        history->kept.pop_front();
    }
}

void LetGoOfFrame(FrameHistory* history, int64_t index)
{
    for (auto frame = history->kept.begin(); frame != history->kept.end(); ++frame) {
        if (frame->index == index) {
            Recycle(history, frame->pixels);
            history->kept.erase(frame);
            return;
        }
    }
}

void LetGoOfAll(FrameHistory* history)
{
    KeepAtMost(history, 0);
}

uint8_t* AddFrame(FrameHistory* history, int64_t index)
{
    uint8_t* pixels = nullptr;
    if (!history->spare.empty()) {
        pixels = history->spare.back();
        history->spare.pop_back();
    } else {
        size_t bytes = (history->frameBytes + kFrameAlignment - 1) / kFrameAlignment * kFrameAlignment;
        if (posix_memalign(reinterpret_cast<void**>(&pixels), kFrameAlignment, bytes) != 0)
            return nullptr;
    }
    history->kept.push_back(KeptFrame{index, pixels});
    return pixels;
}

void TrimSpares(FrameHistory* history)
{
    uint64_t frames = FramesWithinBudget(*history);
    while (!history->spare.empty() && history->kept.size() + history->spare.size() > frames) {
        free(history->spare.back());
        history->spare.pop_back();
    }
}

void ReleaseHistory(FrameHistory* history)
{
    for (const KeptFrame& frame : history->kept)
        free(frame.pixels);
    for (uint8_t* pixels : history->spare)
        free(pixels);
    history->kept.clear();
    history->spare.clear();
}
