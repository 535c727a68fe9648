#include "bench_host.h"

#include <string.h>

BenchHost* BenchHost::active;

static BenchBuffer* AsBuffer(PixelBuffer buffer) { return static_cast<BenchBuffer*>(buffer); }

static void* HOSTAPI GetPixels(PixelBuffer buffer) { return AsBuffer(buffer)->pixels.data(); }
static int32_t HOSTAPI GetBounds(PixelBuffer buffer, BufferRect* bounds)
{
    *bounds = AsBuffer(buffer)->bounds;
    return 0;
}
static int32_t HOSTAPI GetRowBytes(PixelBuffer buffer) { return AsBuffer(buffer)->rowBytes; }

static PixelBuffer HOSTAPI NewBuffer(BufferRect* bounds)
{
    BenchBuffer& scratch = BenchHost::active->scratch;
    int32_t width = bounds->right - bounds->left, height = bounds->bottom - bounds->top;
    scratch.bounds = *bounds;
    scratch.rowBytes = width * 4;
    scratch.pixels.resize(size_t(width) * height);  // allocated once, then reused
    BenchHost::active->scratchHandedOut = true;
    return &scratch;
}

static int32_t HOSTAPI DisposeBuffer(PixelBuffer) { return BenchHost::active->scratchHandedOut = false; }

// Renders a flat frame whose value tells the time: the cost of a cheap render.
static int32_t HOSTAPI GetFrame(int32_t time, PixelBuffer buffer, BufferRect*, void*)
{
    BenchBuffer* target = AsBuffer(buffer);
    std::fill(target->pixels.begin(), target->pixels.end(), uint32_t(time));
    return 0;
}

static int32_t HOSTAPI BlendCopy(PixelBuffer, PixelBuffer, BufferRect*, BufferRect*, int32_t, int32_t) { return 0; }
static int32_t HOSTAPI LockHandle(HostHandle) { return 0; }

static void MakeFrame(BenchBuffer& buffer, int32_t width, int32_t height)
{
    buffer.bounds = BufferRect{0, 0, width, height};
    buffer.rowBytes = width * 4;
    buffer.pixels.assign(size_t(width) * height, 0x80808080);
}

BenchHost::BenchHost(int32_t width, int32_t height, int32_t frameDuration)
{
    active = this;
    tables_.memory.lockHandle = LockHandle;
    tables_.memory.unlockHandle = LockHandle;
    tables_.buffers = BufferServices{GetPixels, GetBounds, GetRowBytes, NewBuffer, DisposeBuffer};
    tables_.blit.blendCopy = BlendCopy;
    tables_.timeInfo.timeScale = 600;
    tables_.timeInfo.frameDuration = frameDuration;
    MakeFrame(source_, width, height);
    MakeFrame(dest_, width, height);
    tables_.record.sourceBuffer = &source_;
    tables_.record.destBuffer = &dest_;
    tables_.record.getFrame = GetFrame;
}
