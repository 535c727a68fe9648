#include "frame_render.h"

#include <string.h>

#include <new>

#include "aligned_memory.h"
#include "plane_mix.h"
#include "row_workers.h"

// About this many bytes of a plane in a band: long enough runs for the
// processor to stream each source, and enough bands to share out.
constexpr uint32_t kBandBytes = 256 * 1024;
// A small frame under a long trail is still shared out in this many bands.
constexpr uint32_t kFewestBands = 16;

struct FrameRenderer {
    RowWorkers* workers = nullptr;
    // The frame rendered in place, copied before its memory is written.
    uint8_t* inputCopy = nullptr;
    size_t inputCopyBytes = 0;
};

FrameRenderer* NewFrameRenderer() { return new (std::nothrow) FrameRenderer; }

void DeleteFrameRenderer(FrameRenderer* renderer)
{
    if (!renderer)
        return;
    StopRowWorkers(renderer->workers);
    FreeAligned(renderer->inputCopy);
    delete renderer;
}

namespace {

struct FramePass {
    const ImageFormat* format;
    Image out;
    Image base;
    Image steps[kMostPlanSteps];
    uint32_t levels[kMostPlanSteps];
    uint32_t stepCount;
    Image keepFrom;
    Image keepInto;
    bool keeping;
};

}  // namespace

static void RunBand(void* context, uint32_t first, uint32_t end)
{
    const FramePass& pass = *static_cast<const FramePass*>(context);
    const ImageFormat& format = *pass.format;
    uint64_t lumaRows = format.planes[0].rows;
    MixSource sources[kMostPlanSteps];
    for (uint32_t p = 0; p < format.planeCount; ++p) {
        uint64_t rows = format.planes[p].rows;
        uint32_t from = uint32_t(first * rows / lumaRows), to = uint32_t(end * rows / lumaRows);
        size_t rowBytes = PlaneRowBytes(format, p);
        for (uint32_t row = from; row < to; ++row) {
            uint8_t* dest = RowOf(pass.out.planes[p], row);
            const uint8_t* base = RowOf(pass.base.planes[p], row);
            if (base != dest)
                memcpy(dest, base, rowBytes);
            for (uint32_t k = 0; k < pass.stepCount; ++k)
                sources[k] = MixSource{RowOf(pass.steps[k].planes[p], row), pass.levels[k]};
            if (pass.stepCount)
                MixRowInTurn(format.sample, dest, sources, pass.stepCount, format.planes[p].rowSamples);
            // After the mix: the memory kept into may be a frame it read.
            if (pass.keeping)
                CopyForLater(RowOf(pass.keepInto.planes[p], row), RowOf(pass.keepFrom.planes[p], row), rowBytes);
        }
    }
}

// Rows of the first plane in a band: about kBandBytes, but never so many
// that a small frame makes fewer than kFewestBands of them to share.
static uint32_t BandRows(const ImageFormat& format)
{
    size_t rowBytes = 0;
    for (uint32_t p = 0; p < format.planeCount; ++p)
        rowBytes += PlaneRowBytes(format, p) * format.planes[p].rows / format.planes[0].rows;
    uint32_t rows = rowBytes >= kBandBytes ? 1 : uint32_t(kBandBytes / (rowBytes ? rowBytes : 1));
    uint32_t shared = format.planes[0].rows / kFewestBands;
    return rows <= shared ? rows : shared > 0 ? shared : 1;
}

static const Image* LentAt(const RenderRequest& request, int64_t position)
{
    for (uint32_t i = 0; i < request.lentCount; ++i)
        if (request.lent[i].position == position)
            return &request.lent[i].image;
    return nullptr;
}

// The frame at position for this rendering: lent, held in the store, or the
// current frame standing in for one the clip lacks.
static Image SourceAt(FrameStore* store, const ImageFormat& format, const RenderRequest& request,
                      const Image& current, int64_t position, StoredFrameHandle* held)
{
    *held = nullptr;
    if (position == request.position)
        return current;
    if (const Image* lent = LentAt(request, position))
        return *lent;
    if ((*held = HoldFrame(store, position)))
        return PackedImage(format, (*held)->memory);
    return current;
}

// The frame rendered in place is copied first: the mix writes what the
// frame to keep is read from.
static bool CopyOfInput(FrameRenderer* renderer, const ImageFormat& format, const Image& in, Image* copy)
{
    size_t bytes = PackedFrameBytes(format);
    if (renderer->inputCopyBytes != bytes) {
        FreeAligned(renderer->inputCopy);
        renderer->inputCopy = static_cast<uint8_t*>(AllocateAligned(64, bytes ? bytes : 1));
        renderer->inputCopyBytes = renderer->inputCopy ? bytes : 0;
        if (!renderer->inputCopy)
            return false;
    }
    *copy = PackedImage(format, renderer->inputCopy);
    CopyImage(format, *copy, in);
    return true;
}

void RenderPosition(FrameRenderer* renderer, FrameStore* store, const RenderRequest& request)
{
    const StoreView view = ViewOf(store);
    const ImageFormat& format = view.format;
    Image current = request.current;
    if (Overlap(format, request.current, request.out) && !CopyOfInput(renderer, format, request.current, &current))
        return;  // no memory for a copy: the frame stays as it came

    int64_t origin = view.kind == kPushStore ? HistoryOrigin(store, request.position) : 0;
    static thread_local RenderPlan plan;
    PlanFrame(*view.description, request.block, request.position - origin, request.fieldRendering, &plan);

    int64_t reachFirst = request.position - int64_t(view.reach.framesBack), reachLast = request.position;
    if (view.kind == kPullStore)
        BeginReach(store, reachFirst, reachLast);

    static thread_local FramePass pass;
    StoredFrameHandle held[kMostPlanSteps + 1];
    uint32_t heldCount = 0;
    pass.format = &format;
    pass.out = request.out;
    pass.base = SourceAt(store, format, request, current, plan.base + origin, &held[heldCount]);
    heldCount += held[heldCount] != nullptr;
    pass.stepCount = plan.stepCount;
    for (uint32_t k = 0; k < plan.stepCount; ++k) {
        pass.steps[k] = SourceAt(store, format, request, current, plan.steps[k].position + origin, &held[heldCount]);
        heldCount += held[heldCount] != nullptr;
        pass.levels[k] = plan.steps[k].level;
    }
    StoredFrameHandle room = request.currentHeld ? nullptr : RoomToKeep(store, request.position);
    pass.keeping = room != nullptr;
    if (room) {
        pass.keepFrom = current;
        pass.keepInto = PackedImage(format, room->memory);
    }

    if (!renderer->workers) {
        // A big frame is shared out from the first; a small one once its passes grow heavy.
        uint64_t touched = uint64_t(PackedFrameBytes(format)) * (2 + plan.stepCount + (room ? 1 : 0));
        if (unsigned helpers = HelpersFor(touched))
            renderer->workers = StartRowWorkers(helpers);
    }
    RunRows(renderer->workers, format.planes[0].rows, BandRows(format), RunBand, &pass);

    if (room)
        KeepInto(store, room);
    for (uint32_t i = 0; i < heldCount; ++i)
        ReleaseFrame(store, held[i]);
    if (view.kind == kPullStore)
        EndReach(store, reachFirst, reachLast);
    else
        LetGoUnreachable(store, request.position);
}
