/*
 * Answers a filter's host calls from memory that BenchHost itself owns, to keep the host's share
 * of the timing small. The constructor activates the host, fills the tables and points the record
 * at the source and destination frames, which live as long as the host. Later calls cast each
 * buffer handle back to a BenchBuffer, and NewBuffer and GetFrame supply and fill a scratch frame.
 */
#include "bench_host.h"

#include <algorithm>

static BenchBuffer* AsBuffer(PixelBuffer buffer) { return static_cast<BenchBuffer*>(buffer); }

void* BenchHost::GetPixels(PixelBuffer buffer) { return AsBuffer(buffer)->pixels.data(); }

int32_t BenchHost::GetBounds(PixelBuffer buffer, BufferRect* bounds)
{
    *bounds = AsBuffer(buffer)->bounds;
    return 0;
}

int32_t BenchHost::GetRowBytes(PixelBuffer buffer) { return AsBuffer(buffer)->rowBytes; }

PixelBuffer BenchHost::NewBuffer(BufferRect* bounds)
{
    int32_t width = bounds->right - bounds->left, height = bounds->bottom - bounds->top;
    scratch_.bounds = *bounds;
    scratch_.rowBytes = width * 4;
    // Only a size beyond the vector's capacity allocates. A second request gets this same buffer,
    // so just one can be in use at a time.
    scratch_.pixels.resize(size_t(width) * height);  // allocated once, then reused
    scratchHandedOut_ = true;
    return &scratch_;
}

// Renders a flat frame whose value tells the time: the cost of a cheap render.
int32_t BenchHost::GetFrame(int32_t time, PixelBuffer buffer, BufferRect*, void*)
{
    BenchBuffer* target = AsBuffer(buffer);
    std::fill(target->pixels.begin(), target->pixels.end(), uint32_t(time));
    return 0;
}

static void MakeFrame(BenchBuffer& buffer, int32_t width, int32_t height)
{
    buffer.bounds = BufferRect{0, 0, width, height};
    buffer.rowBytes = width * 4;
    buffer.pixels.assign(size_t(width) * height, 0x80808080);
}

BenchHost::BenchHost(int32_t width, int32_t height, int32_t frameDuration)
{
    ActivateHost(this);
    InstallServices(tables_);
    tables_.timeInfo.timeScale = 600;
    tables_.timeInfo.frameDuration = frameDuration;
    MakeFrame(source_, width, height);
    MakeFrame(dest_, width, height);
    tables_.record.sourceBuffer = &source_;
    tables_.record.destBuffer = &dest_;
}
