#include "native_host.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>

#include "mix_rows.h"

// newBuffer is given only the bounds: the buffer belongs to the host whose
// renderer runs on this thread (one call at a time per instance).
static thread_local NativeHost* renderingHost = nullptr;

// About this many bytes of each frame in a band: long enough runs for the
// processor to stream each source, and enough bands to share out.
constexpr uint32_t kBandBytes = 256 * 1024;
// A small frame under a long trail is still shared out in this many bands.
constexpr uint32_t kFewestBands = 16;
// Mixes wait in a list made once; a renderer that asks for more runs them early.
constexpr size_t kMostPendingMixes = 256;

static NativeBuffer* BufferOf(PixelBuffer buffer) { return static_cast<NativeBuffer*>(buffer); }

static uint32_t Extent(int32_t low, int32_t high) { return high > low ? uint32_t(int64_t(high) - low) : 0; }

static void Flush(NativeHost* host);

// ---- buffer services ----

// A buffer's pixels; an empty one's own memory is made, zeroed, on first use.
static uint8_t* PixelsOf(NativeBuffer* buffer)
{
    if (!buffer->pixels) {
        size_t bytes = size_t(buffer->rowBytes) * Extent(buffer->bounds.top, buffer->bounds.bottom);
        free(buffer->memory);
        buffer->memory = static_cast<uint8_t*>(calloc(bytes ? bytes : 1, 1));
        buffer->memoryBytes = buffer->memory ? bytes : 0;
        buffer->pixels = buffer->memory;
    }
    return buffer->pixels;
}

static void* HOSTAPI GetPixelsService(PixelBuffer buffer)
{
    NativeBuffer* native = BufferOf(buffer);
    if (!native->host->pendingMixes.empty())
        Flush(native->host);  // the renderer may read what the mixes make
    return PixelsOf(native);
}

static int32_t HOSTAPI GetBoundsService(PixelBuffer buffer, BufferRect* bounds)
{
    *bounds = BufferOf(buffer)->bounds;
    return 0;
}

static int32_t HOSTAPI GetRowBytesService(PixelBuffer buffer) { return BufferOf(buffer)->rowBytes; }

static PixelBuffer HOSTAPI NewBufferService(BufferRect* bounds)
{
    NativeHost* host = renderingHost;
    uint32_t width = Extent(bounds->left, bounds->right);
    if (!host || width > 0x1FFFFFFF)
        return nullptr;
    NativeBuffer* buffer = new (std::nothrow) NativeBuffer{host, *bounds, int32_t(width * 4), nullptr, nullptr};
    if (!buffer)
        return nullptr;
    try {
        host->scratch.push_back(buffer);
    } catch (...) {
        delete buffer;
        return nullptr;
    }
    return buffer;
}

static void FreeBuffer(NativeBuffer* buffer)
{
    free(buffer->memory);
    delete buffer;
}

static int32_t HOSTAPI DisposeBufferService(PixelBuffer buffer)
{
    NativeBuffer* native = BufferOf(buffer);
    NativeHost* host = native->host;
    if (native->memory && !host->pendingMixes.empty())
        Flush(host);  // a mix may still read its memory
    auto found = std::find(host->scratch.begin(), host->scratch.end(), native);
    if (found == host->scratch.end())
        return -1;  // not one of newBuffer's, or disposed before
    host->scratch.erase(found);
    FreeBuffer(native);
    return 0;
}

// ---- frames and mixes ----

// A frame the supplier takes back at its next call, copied into the buffer's
// own memory once the mixes that may read that memory have run: slower than
// lending it, but the supplier keeps no more frames than it can hold.
static bool CopyPassingFrame(NativeHost* host, NativeBuffer* buffer, const ImageView& frame)
{
    if (!host->pendingMixes.empty())
        Flush(host);
    size_t rowBytes = size_t(frame.width) * 4, bytes = rowBytes * frame.height;
    if (buffer->memoryBytes != bytes) {
        free(buffer->memory);
        buffer->memory = static_cast<uint8_t*>(malloc(bytes ? bytes : 1));
        buffer->memoryBytes = buffer->memory ? bytes : 0;
        if (!buffer->memory) {
            buffer->pixels = nullptr;
            return false;
        }
    }
    CopyImage(PackedImage(buffer->memory, frame.width, frame.height), frame);
    buffer->pixels = buffer->memory;
    buffer->rowBytes = int32_t(rowBytes);
    buffer->bounds = BufferRect{0, 0, int32_t(frame.width), int32_t(frame.height)};
    return true;
}

static int32_t HOSTAPI GetFrameService(int32_t time, PixelBuffer buffer, BufferRect*, void* callbackData)
{
    NativeHost* host = static_cast<NativeHost*>(callbackData);
    NativeBuffer* native = BufferOf(buffer);
    ImageView frame{};
    bool passing = false;
    const FrameSupplier& supplier = host->supplier;
    if (!supplier.frameAt || !supplier.frameAt(supplier.context, time, &frame, &passing) ||
        frame.width != host->width || frame.height != host->height) {
        // Not to be had: the current frame stands in.
        frame = ImageView{host->source.pixels, host->source.rowBytes, host->width, host->height};
        passing = false;
    }
    if (passing) {
        if (CopyPassingFrame(host, native, frame))
            return 0;
        frame = ImageView{host->source.pixels, host->source.rowBytes, host->width, host->height};  // no memory for it
    }
    native->pixels = frame.pixels;
    native->rowBytes = frame.rowBytes;
    native->bounds = BufferRect{0, 0, int32_t(host->width), int32_t(host->height)};
    return 0;
}

static int32_t HOSTAPI BlendCopyService(PixelBuffer source, PixelBuffer dest, BufferRect* sourceRect,
                                        BufferRect* destRect, int32_t mode, int32_t)
{
    NativeBuffer* from = BufferOf(source);
    NativeBuffer* to = BufferOf(dest);
    if ((mode & 0xFF00) != kBlendModeLevel)
        return -1;
    uint32_t level = uint32_t(mode) & 0xFF;
    uint32_t pixels = std::min({Extent(sourceRect->left, sourceRect->right), Extent(destRect->left, destRect->right),
                                Extent(from->bounds.left, from->bounds.right),
                                Extent(to->bounds.left, to->bounds.right)});
    uint32_t rows = std::min({Extent(sourceRect->top, sourceRect->bottom), Extent(destRect->top, destRect->bottom),
                              Extent(from->bounds.top, from->bounds.bottom),
                              Extent(to->bounds.top, to->bounds.bottom)});
    if (level == 0 || pixels == 0 || rows == 0)
        return 0;
    const uint8_t* sourcePixels = PixelsOf(from);
    uint8_t* destPixels = PixelsOf(to);
    if (!sourcePixels || !destPixels)
        return -1;
    NativeHost* host = to->host;
    if (host->pendingMixes.size() == host->pendingMixes.capacity())
        Flush(host);  // room for the next, without allocating
    host->pendingMixes.push_back(MixStep{sourcePixels, destPixels, from->rowBytes, to->rowBytes, pixels, rows, level});
    return 0;
}

// ---- handles: the renderers are handed their block, and never make one ----

static HostHandle HOSTAPI NewHandleService(int32_t) { return nullptr; }
static int32_t HOSTAPI LockHandleService(HostHandle) { return 0; }
static int32_t HOSTAPI UnlockHandleService(HostHandle) { return 0; }

// ---- the pass over the frame ----

struct FramePass {
    NativeHost* host;
    bool inTurn;  // all mixes row by row in one pass
    ImageView keepFrom;
    uint8_t* keepInto;  // packed rows
};

// Whether every pending mix covers the whole frame from its first row, as the
// renderers' do: then each row takes all of them in one pass.
static bool MixesCoverFrames(const NativeHost* host)
{
    for (const MixStep& step : host->pendingMixes)
        if (step.pixels != host->width || step.rows != host->height || step.dest != host->pendingMixes[0].dest ||
            step.destRowBytes != host->pendingMixes[0].destRowBytes)
            return false;
    return true;
}

// Copies rows [first, end) of from into packed rows at into.
static void KeepRows(uint8_t* into, const ImageView& from, uint32_t first, uint32_t end)
{
    size_t rowBytes = size_t(from.width) * 4;
    if (from.rowBytes == int32_t(rowBytes)) {
        CopyForLater(into + first * rowBytes, RowOf(from, first), (end - first) * rowBytes);
        return;
    }
    for (uint32_t row = first; row < end; ++row)
        CopyForLater(into + row * rowBytes, RowOf(from, row), rowBytes);
}

static void RunBand(void* context, uint32_t first, uint32_t end)
{
    const FramePass* pass = static_cast<const FramePass*>(context);
    const std::vector<MixStep>& mixes = pass->host->pendingMixes;
    if (pass->inTurn) {
        MixSource sources[kMostPendingMixes];
        for (uint32_t row = first; row < end; ++row) {
            for (size_t k = 0; k < mixes.size(); ++k)
                sources[k] = MixSource{mixes[k].source + intptr_t(row) * mixes[k].sourceRowBytes, mixes[k].level};
            MixRowInTurn(mixes[0].dest + intptr_t(row) * mixes[0].destRowBytes, sources, mixes.size(),
                         pass->host->width);
        }
    } else {
        for (const MixStep& step : mixes) {
            uint32_t last = end < step.rows ? end : step.rows;
            for (uint32_t row = first; row < last; ++row) {
                MixSource source{step.source + intptr_t(row) * step.sourceRowBytes, step.level};
                MixRowInTurn(step.dest + intptr_t(row) * step.destRowBytes, &source, 1, step.pixels);
            }
        }
    }
    // After the mixes: the memory kept into may be a frame they read.
    if (pass->keepInto)
        KeepRows(pass->keepInto, pass->keepFrom, first, end);
}

// Rows in a band: about kBandBytes of the frame, but never so many that a
// small frame makes fewer than kFewestBands of them to share.
static uint32_t BandRows(const NativeHost* host)
{
    size_t rowBytes = size_t(host->width) * 4;
    uint32_t rows = rowBytes >= kBandBytes ? 1 : uint32_t(kBandBytes / rowBytes);
    uint32_t shared = host->height / kFewestBands;
    return rows <= shared ? rows : shared > 0 ? shared : 1;
}

static void RunPass(NativeHost* host, const ImageView& keepFrom, uint8_t* keepInto)
{
    uint32_t rows = keepInto ? host->height : 0;
    for (const MixStep& step : host->pendingMixes)
        rows = std::max(rows, step.rows);
    FramePass pass{host, !host->pendingMixes.empty() && MixesCoverFrames(host), keepFrom, keepInto};
    // Each row is the destination and one row of every source (and the copy).
    size_t frames = 1 + host->pendingMixes.size() + (keepInto ? 1 : 0);
    if (!host->workers) {
        unsigned helpers = HelpersFor(uint64_t(rows) * host->width * 4 * frames);
        if (helpers)
            host->workers = StartRowWorkers(helpers);
    }
    RunRows(host->workers, rows, BandRows(host), RunBand, &pass);
    host->pendingMixes.clear();
}

static void Flush(NativeHost* host) { RunPass(host, ImageView{}, nullptr); }

static void KeepBand(void* context, uint32_t first, uint32_t end)
{
    const auto& keeping = static_cast<const NativeHost*>(context)->keeping;
    KeepRows(keeping.into, keeping.from, first, end);
}

void StartKeeping(NativeHost* host, const ImageView& from, uint8_t* into)
{
    host->keeping = {from, into};
    StartRows(host->workers, host->height, BandRows(host), KeepBand, host);
}

void FinishFrame(NativeHost* host, const ImageView& keepFrom, uint8_t* keepInto)
{
    FinishRows(host->workers);
    if (!host->pendingMixes.empty() || keepInto)
        RunPass(host, keepFrom, keepInto);
}

// ---- the record ----

void StopNativeHost(NativeHost* host)
{
    StopRowWorkers(host->workers);
    host->workers = nullptr;
}

void StartNativeHost(NativeHost* host, uint32_t width, uint32_t height)
{
    host->width = width;
    host->height = height;
    host->pendingMixes.reserve(kMostPendingMixes);
    host->scratch.reserve(4);
    // A big frame is shared out from the first; a small one once its passes
    // grow heavy.
    if (unsigned helpers = HelpersFor(uint64_t(width) * height * 4))
        host->workers = StartRowWorkers(helpers);

    RecordTables& tables = host->tables;
    tables.memory.newHandle = NewHandleService;
    tables.memory.lockHandle = LockHandleService;
    tables.memory.unlockHandle = UnlockHandleService;
    tables.buffers = BufferServices{GetPixelsService, GetBoundsService, GetRowBytesService, NewBufferService,
                                    DisposeBufferService};
    tables.blit.blendCopy = BlendCopyService;
    // One unit a frame: the frame at position n starts at time n. The
    // renderers never read the time scale.
    tables.timeInfo.timeScale = 1;
    tables.timeInfo.frameDuration = 1;

    BufferRect frame = {0, 0, int32_t(width), int32_t(height)};
    host->source = NativeBuffer{host, frame, int32_t(width * 4), nullptr, nullptr};
    host->dest = NativeBuffer{host, frame, int32_t(width * 4), nullptr, nullptr};

    HostVideoRecord& record = tables.record;
    record.paramsHandle = const_cast<void**>(&host->blockCell);
    record.sourceBuffer = &host->source;
    record.destBuffer = &host->dest;
    record.callbackData = host;
    record.getFrame = GetFrameService;
    record.sizeFlags = 0;  // progressive frames only
}

void RenderWithHost(NativeHost* host, void (*render)(RecordHandle, const void*), const void* block,
                    const FrameSupplier& supplier, int32_t currentTime, const ImageView& in, const ImageView& out)
{
    host->supplier = supplier;
    host->blockCell = block;
    host->tables.record.currentTime = currentTime;
    host->source.pixels = in.pixels;  // read only
    host->source.rowBytes = in.rowBytes;
    host->dest.pixels = out.pixels;
    host->dest.rowBytes = out.rowBytes;

    renderingHost = host;
    render(host->tables.Handle(), block);
    renderingHost = nullptr;

    // A renderer disposes of its scratch buffers; none outlives the call.
    if (!host->scratch.empty()) {
        Flush(host);
        for (NativeBuffer* buffer : host->scratch)
            FreeBuffer(buffer);
        host->scratch.clear();
    }
}
