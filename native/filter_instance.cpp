#include "filter_instance.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "memory_budget.h"

FilterInstance* NewFilterInstance(const FilterDescription& description, uint32_t width, uint32_t height)
{
    FilterNames names = NamesOf(description);
    if (width == 0 || height == 0 || width > 0x1FFFFFFF || height > 0x7FFFFFFF) {
        fprintf(stderr, "%s: frames of %ux%u cannot be rendered; width and height must be 1 or more, "
                        "the width at most 536870911\n", names.plugin, width, height);
        return nullptr;
    }
    FilterInstance* instance = new (std::nothrow) FilterInstance;
    if (!instance)
        return nullptr;
    instance->description = &description;
    instance->names = names;
    instance->width = width;
    instance->height = height;
    instance->frameBytes = size_t(width) * height * 4;
    for (uint32_t i = 0; i < description.fieldCount; ++i)
        WriteParam(instance->block, description.fields[i].param, description.fields[i].param.defaultValue);
    FrameKeeper* keeper = &instance->keeper;
    keeper->history.frameBytes = instance->frameBytes;
    MemoryBudget budget = MemoryBudgetOf(names.plugin, names.memoryVariable);
    keeper->history.budgetBytes = budget.bytes;
    keeper->budgetHeldToAvailable = budget.heldToAvailable;
    keeper->names = &instance->names;
    keeper->width = width;
    keeper->height = height;
    StartNativeHost(&instance->host, width, height);
    return instance;
}

void DeleteFilterInstance(FilterInstance* instance)
{
    if (!instance)
        return;
    StopNativeHost(&instance->host);
    ReleaseHistory(&instance->keeper);
    free(instance->inputCopy);
    delete instance;
}

void SetFieldValue(FilterInstance* instance, uint32_t field, uint32_t value)
{
    WriteParam(instance->block, instance->description->fields[field].param, value);
}

// The frame to render from; false when there is none to be had.
static bool SourceFor(FilterInstance* instance, const ImageView& in, const ImageView& out, ImageView* source)
{
    *source = in;
    if (!Overlap(in, out))
        return true;
    // In place: the renderer writes the frame it still reads, and the frame to
    // keep is the one that came in.
    if (!instance->inputCopy)
        instance->inputCopy = static_cast<uint8_t*>(malloc(instance->frameBytes));
    if (!instance->inputCopy)
        return false;
    *source = PackedImage(instance->inputCopy, instance->width, instance->height);
    CopyImage(*source, in);
    return true;
}

// One frame through: where it stands and is kept (frame_history.cpp), and
// the editor's part played for the renderer, which copies it into its place
// beside the rendering.
static void Render(FilterInstance* instance, FrameArrival arrival, const ImageView& in, const ImageView& out)
{
    ImageView source;
    if (!SourceFor(instance, in, out, &source)) {
        // No memory for a copy of a frame rendered in place: it stays as it came.
        ForgetKept(&instance->keeper);
        return;
    }
    FrameReach reach = ReachOf(*instance->description, instance->block);
    KeepPlan plan = PlanKeeping(&instance->keeper, arrival, reach);
    if (plan.into)
        StartKeeping(&instance->host, source, plan.into);
    RenderWithHost(&instance->host, instance->description->render, instance->block, KeptFrameSupplier(&plan),
                   int32_t(plan.index - plan.origin), source, out);
    uint8_t* intoAfterwards = plan.afterwards ? RoomAfterwards(&instance->keeper, reach, plan) : nullptr;
    FinishFrame(&instance->host, source, intoAfterwards);
    TrimSpares(&instance->keeper);
}

void UpdateFrame(FilterInstance* instance, FrameArrival arrival, const ImageView& in, const ImageView& out)
{
    try {
        Render(instance, arrival, in, out);
    } catch (...) {
        // Only the history's bookkeeping allocates in a way that can throw.
        FinishRows(instance->host.workers);
        instance->host.pendingMixes.clear();
        ForgetKept(&instance->keeper);
        if (in.pixels != out.pixels)
            CopyImage(out, in);
        if (!instance->toldFailure) {
            instance->toldFailure = true;
            fprintf(stderr, "%s: out of memory for the frames kept; this frame passes through, "
                            "and the next starts a new history\n", instance->names.plugin);
        }
    }
}
