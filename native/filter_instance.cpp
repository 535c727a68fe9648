#include "filter_instance.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "memory_budget.h"

FilterInstance* NewFilterInstance(const NativeFilter& filter, uint32_t width, uint32_t height)
{
    const FilterLayout& layout = *filter.layout;
    NativeNames names = NamesOf(layout);
    if (width == 0 || height == 0 || width > 0x1FFFFFFF || height > 0x7FFFFFFF) {
        fprintf(stderr, "%s: frames of %ux%u cannot be rendered; width and height must be 1 or more, "
                        "the width at most 536870911\n", names.plugin, width, height);
        return nullptr;
    }
    FilterInstance* instance = new (std::nothrow) FilterInstance;
    if (!instance)
        return nullptr;
    instance->filter = &filter;
    instance->layout = &layout;
    instance->names = names;
    instance->width = width;
    instance->height = height;
    instance->frameBytes = size_t(width) * height * 4;
    for (uint32_t i = 0; i < layout.fieldCount; ++i)
        WriteParam(instance->block, layout.fields[i], layout.fields[i].defaultValue);
    instance->history.frameBytes = instance->frameBytes;
    MemoryBudget budget = MemoryBudgetOf(names.plugin, names.memoryVariable);
    instance->history.budgetBytes = budget.bytes;
    instance->budgetHeldToAvailable = budget.heldToAvailable;
    StartNativeHost(&instance->host, width, height);
    return instance;
}

void DeleteFilterInstance(FilterInstance* instance)
{
    if (!instance)
        return;
    StopRowWorkers(instance->workers);
    ReleaseHistory(&instance->history);
    free(instance->inputCopy);
    delete instance;
}

void SetFieldValue(FilterInstance* instance, uint32_t field, uint32_t value)
{
    WriteParam(instance->block, instance->layout->fields[field], value);
}

// getFrame's time t is the frame origin + t of the history.
struct KeptFrames {
    const FrameHistory* history;
    int64_t origin;
    uint32_t width, height;
};

static bool KeptFrameAt(void* context, int64_t time, ImageView* frame)
{
    const KeptFrames* kept = static_cast<const KeptFrames*>(context);
    const FrameHistory& history = *kept->history;
    uint8_t* pixels = const_cast<uint8_t*>(FindFrame(history, kept->origin + time));
    if (!pixels)
        return false;
    *frame = PackedImage(pixels, kept->width, kept->height);
    return true;
}

static double Megabytes(uint64_t bytes) { return double(bytes) / (1 << 20); }

static void TellShortOfFrames(FilterInstance* instance, uint64_t framesBack, uint64_t held, const char* why)
{
    if (instance->toldShortOfFrames)
        return;
    instance->toldShortOfFrames = true;
    const NativeNames& names = instance->names;
    fprintf(stderr,
            "%s: the settings reach %llu frames back (%.0f MB at %ux%u) but %s holds %llu; "
            "what lies beyond them is left out, as before the clip's start (%s=MB sets the budget, now %.0f MB)\n",
            names.plugin, (unsigned long long)framesBack,
            Megabytes(framesBack * KeptFrameCost(instance->frameBytes)), instance->width, instance->height, why,
            (unsigned long long)held, names.memoryVariable, Megabytes(instance->history.budgetBytes));
}

// What holds the budget down: the variable's (or the default's) figure, or
// the memory the machine had when the instance started.
static const char* BudgetWords(const FilterInstance* instance)
{
    return instance->budgetHeldToAvailable ? "the memory the machine has available" : "the memory budget";
}

// Lets go of what no rendering from frame n on can reach, and finds memory
// for frame n when it is to be kept: free memory, copied into while the
// renderer runs, or (when the budget is full) the oldest frame's, which the
// rendering of n may still read, copied into after it (*afterwards).
static uint8_t* RoomForFrame(FilterInstance* instance, int64_t n, int64_t* origin, bool* afterwards)
{
    FrameHistory* history = &instance->history;
    FrameReach reach = ReachOf(*instance->layout, instance->block);
    uint32_t period = reach.holdPeriod ? reach.holdPeriod : 1;
    LetGoOf(history, n - int64_t(reach.framesBack), *origin, period);
    *origin = history->kept.empty() ? n : history->kept.front().index;
    *afterwards = false;
    if (reach.framesBack == 0 || (n - *origin) % period != 0)
        return nullptr;

    uint64_t limit = FramesWithinBudget(*history);
    if (history->kept.size() < limit) {
        uint8_t* into = AddFrame(history, n);
        if (!into)
            TellShortOfFrames(instance, reach.framesBack, history->kept.size(), "the memory to be had");
        return into;
    }
    if (limit == 0)
        TellShortOfFrames(instance, reach.framesBack, 0, BudgetWords(instance));
    *afterwards = limit > 0;
    return nullptr;
}

// The oldest frames' memory for frame n, once its rendering is done. Only
// losing one that frame n + 1 can reach leaves anything out: the oldest is
// kept so long only for frame n to be rendered again.
static uint8_t* RoomAfterwards(FilterInstance* instance, int64_t n)
{
    FrameHistory* history = &instance->history;
    uint64_t limit = FramesWithinBudget(*history);
    uint64_t framesBack = ReachOf(*instance->layout, instance->block).framesBack;
    const KeptFrame& newestLetGo = history->kept[history->kept.size() - limit];
    if (newestLetGo.index >= n + 1 - int64_t(framesBack))
        TellShortOfFrames(instance, framesBack, limit, BudgetWords(instance));
    KeepAtMost(history, limit - 1);
    return AddFrame(history, n);
}

static const uint8_t* SourceFor(FilterInstance* instance, const uint8_t* in, const uint8_t* out)
{
    if (in + instance->frameBytes <= out || out + instance->frameBytes <= in)
        return in;
    // In place: the renderer writes the frame it still reads, and the frame to
    // keep is the one that came in.
    if (!instance->inputCopy)
        instance->inputCopy = static_cast<uint8_t*>(malloc(instance->frameBytes));
    if (!instance->inputCopy)
        return nullptr;
    memcpy(instance->inputCopy, in, instance->frameBytes);
    return instance->inputCopy;
}

static void Render(FilterInstance* instance, double time, const uint8_t* in, uint8_t* out)
{
    if (!instance->workersStarted) {
        instance->workersStarted = true;
        instance->workers = StartRowWorkers(HelpersFor(instance->frameBytes));
        instance->host.workers = instance->workers;
    }

    FrameHistory* history = &instance->history;
    int64_t n;
    switch (ClockArrival(&instance->clock, time)) {
    case kNextFrame:
        n = instance->current + 1;
        break;
    case kSameFrame:
        n = instance->current;
        LetGoOfFrame(history, n);  // it is the frame rendered again
        break;
    default:
        n = 0;
        LetGoOfAll(history);
        break;
    }
    instance->current = n;

    const uint8_t* source = SourceFor(instance, in, out);
    if (!source) {
        // No memory for a copy of a frame rendered in place: it stays as it came.
        LetGoOfAll(history);
        return;
    }
    int64_t origin = history->kept.empty() ? n : history->kept.front().index;
    bool afterwards;
    uint8_t* into = RoomForFrame(instance, n, &origin, &afterwards);
    ImageView sourceImage = PackedImage(const_cast<uint8_t*>(source), instance->width, instance->height);
    if (into)
        StartKeeping(&instance->host, sourceImage, into);
    KeptFrames kept{history, origin, instance->width, instance->height};
    RenderWithHost(&instance->host, instance->filter->render, instance->block, FrameSupplier{KeptFrameAt, &kept},
                   int32_t(n - origin), sourceImage, PackedImage(out, instance->width, instance->height));
    FinishFrame(&instance->host, sourceImage, afterwards ? RoomAfterwards(instance, n) : nullptr);
    TrimSpares(history);
}

void UpdateFrame(FilterInstance* instance, double time, const uint8_t* in, uint8_t* out)
{
    try {
        Render(instance, time, in, out);
    } catch (...) {
        // Only the history's bookkeeping allocates in a way that can throw.
        FinishRows(instance->workers);
        instance->host.pendingMixes.clear();
        LetGoOfAll(&instance->history);
        if (in != out)
            memcpy(out, in, instance->frameBytes);
        if (!instance->toldFailure) {
            instance->toldFailure = true;
            fprintf(stderr, "%s: out of memory for the frames kept; this frame passes through, "
                            "and the next starts a new history\n", instance->names.plugin);
        }
        instance->clock.started = false;
    }
}
