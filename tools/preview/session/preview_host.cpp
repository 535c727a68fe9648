#include "preview_host.h"

#include <string.h>

#include "../../../mix/pixel_mix.h"
#include "parallel_rows.h"
#include "text.h"

constexpr int64_t kMaxBufferBytes = int64_t(1) << 30;

// Times before the start give frame 0 and times past the end the last frame: with a period of 200,
// time 450 is frame 2, or frame 1 in a clip of two frames. A negative frameCount sets no upper
// end.
int32_t ClipFrameAt(int32_t time, int32_t framePeriod, int32_t frameCount)
{
    if (time < 0 || framePeriod <= 0 || frameCount == 0)
        return 0;
    int32_t index = time / framePeriod;
    return index < frameCount || frameCount < 0 ? index : frameCount - 1;
}

// ---- services ----

HostHandle PreviewHost::NewHandle(int32_t size) { return handles.Create(size, 0); }

int32_t PreviewHost::LockHandle(HostHandle handle)
{
    HostBlock* block = handles.Find(handle);
    if (!block) {
        Complain("lockHandle was given a handle the host never made");
        return -1;
    }
    // Locks and unlocks are just counted here; CheckAfterCall compares the two totals once the
    // filter has returned.
    ++block->locks;
    return 0;
}

int32_t PreviewHost::UnlockHandle(HostHandle handle)
{
    HostBlock* block = handles.Find(handle);
    if (!block) {
        Complain("unlockHandle was given a handle the host never made");
        return -1;
    }
    ++block->unlocks;
    return 0;
}

void* PreviewHost::GetPixels(PixelBuffer buffer)
{
    HostBuffer* known = Known(buffer, "getPixels");
    return known ? known->firstPixel : nullptr;
}

int32_t PreviewHost::GetBounds(PixelBuffer buffer, BufferRect* bounds)
{
    HostBuffer* known = Known(buffer, "getBounds");
    if (!known)
        return -1;
    *bounds = known->bounds;
    return 0;
}

int32_t PreviewHost::GetRowBytes(PixelBuffer buffer)
{
    HostBuffer* known = Known(buffer, "getRowBytes");
    return known ? known->rowBytes : 0;
}

PixelBuffer PreviewHost::NewBuffer(BufferRect* bounds) { return NewScratch(*bounds); }

int32_t PreviewHost::DisposeBuffer(PixelBuffer buffer)
{
    HostBuffer* known = Known(buffer, "disposeBuffer");
    if (!known)
        return -1;
    Dispose(known);
    return 0;
}

int32_t PreviewHost::GetFrame(int32_t time, PixelBuffer buffer, BufferRect* rect, void* callbackData)
{
    // A wrong pointer is reported, but the frame is still delivered.
    if (callbackData != this)
        Complain("getFrame was not handed back the record's callbackData");
    HostBuffer* target = Known(buffer, "getFrame");
    if (!target)
        return -1;
    return RenderInto(time, target, *rect) ? 0 : -1;
}

int32_t PreviewHost::BlendCopy(PixelBuffer source, PixelBuffer dest, BufferRect* sourceRect, BufferRect* destRect,
                               int32_t mode, int32_t)
{
    HostBuffer* from = Known(source, "blendCopy");
    HostBuffer* to = Known(dest, "blendCopy");
    if (!from || !to)
        return -1;
    // The high byte of the low word has to name the one supported mode; the low byte is the level,
    // so 0x8040 mixes at level 0x40. Bits above the low word are ignored.
    if ((mode & 0xFF00) != kBlendModeLevel) {
        Complain(Printf("blendCopy was asked for mode %#x; the host mixes only 0x8000 | level",
                        unsigned(mode & 0xFFFF)));
        return -1;
    }
    BufferArea a = AreaOf(*from, *sourceRect);
    BufferArea b = AreaOf(*to, *destRect);
    // Nothing is scaled: rectangles of different size are mixed over the smaller width and the
    // smaller height.
    int64_t width = a.width < b.width ? a.width : b.width;
    int64_t rows = a.rows < b.rows ? a.rows : b.rows;
    uint32_t level = uint32_t(mode) & 0xFF;
    ForRowBands(rows, size_t(width) * 8, [&](int64_t first, int64_t last) {
        for (int64_t y = first; y < last; ++y)
            MixPixels(a.first + intptr_t(y) * from->rowBytes, b.first + intptr_t(y) * to->rowBytes, size_t(width),
                      level);
    });
    return 0;
}

// ---- the host ----

PreviewHost::PreviewHost(FrameCache& cache, int32_t width, int32_t height, TimeBase timeBase)
    : cache_(cache), timeBase_(timeBase)
{
    // Paired with DeactivateHost in the destructor, which comes after the buffers' pixels are
    // released.
    ActivateHost(this);
    InstallServices(tables_);
    tables_.timeInfo.timeScale = timeBase.timeScale;
    tables_.timeInfo.frameDuration = timeBase.frameDuration;

    BufferRect frame = {0, 0, width, height};
    source_ = AddBuffer(frame, false);
    dest_ = AddBuffer(frame, false);
    HostVideoRecord& record = tables_.record;
    record.sourceBuffer = source_;
    record.destBuffer = dest_;
    record.callbackData = this;
    record.sizeFlags = timeBase.fields ? kFieldRenderingUpperFirst : 0;
}

PreviewHost::~PreviewHost()
{
    for (auto& buffer : allBuffers_)
        ReleasePixels(*buffer);
    DeactivateHost(this);
}

HostBuffer* PreviewHost::AddBuffer(const BufferRect& bounds, bool fromNewBuffer)
{
    // The filter is handed the address of this object, so each buffer is an allocation of its own
    // that stays put when allBuffers_ grows. If its pixels cannot be had, the list is left as it
    // was.
    auto buffer = std::make_unique<HostBuffer>();
    if (!AllocatePixels(*buffer, bounds, 0, 0, kMaxBufferBytes))
        return nullptr;
    buffer->fromNewBuffer = fromNewBuffer;
    allBuffers_.push_back(std::move(buffer));
    return allBuffers_.back().get();
}

void PreviewHost::PrepareFrame(int32_t time)
{
    // Each frame fails or renders on its own: a frame that could not be read
    // spoils the renders that ask for it, not the ones after.
    failure_.clear();
    tables_.record.currentTime = time;
    RenderInto(time, source_, source_->bounds);
}

HostBlock* PreviewHost::ParamsBlock() const
{
    return tables_.record.paramsHandle ? handles.Find(tables_.record.paramsHandle) : nullptr;
}

void PreviewHost::CheckAfterCall(const char* selector)
{
    if (HostBlock* block = ParamsBlock())
        if (block->locks != block->unlocks)
            Complain(Printf("%s left the parameter block locked %d times, unlocked %d times", selector,
                            block->locks, block->unlocks));
    for (auto& buffer : allBuffers_)
        if (buffer->fromNewBuffer && !buffer->disposed) {
            Complain(Printf("%s left a buffer from newBuffer undisposed", selector));
            // Disposed on the filter's behalf, so the buffer is reported for this call alone and
            // can be handed out again.
            Dispose(buffer.get());
        }
}

void PreviewHost::Complain(const std::string& text)
{
    // Each distinct text is kept once, in the order first raised, so a mistake repeated on every
    // frame gives one complaint.
    if (told_.insert(text).second)
        complaints_.push_back(text);
}

HostBuffer* PreviewHost::Known(PixelBuffer buffer, const char* service)
{
    // The pointer is compared with the host's own and not followed until it matches, so a stray
    // value from the filter is reported without being read through.
    for (auto& known : allBuffers_) {
        if (known.get() != buffer)
            continue;
        if (known->disposed) {
            Complain(std::string(service) + " was given a buffer after disposeBuffer");
            return nullptr;
        }
        return known.get();
    }
    Complain(std::string(service) + " was given a buffer the host never made");
    return nullptr;
}

HostBuffer* PreviewHost::NewScratch(const BufferRect& bounds)
{
    // A disposed buffer with the very same bounds is reused, which spares an allocation when a
    // filter asks for the same scratch on each frame. Its pixels still hold what the last use
    // left. One without pixels is passed over.
    for (auto& buffer : allBuffers_)
        if (buffer->fromNewBuffer && buffer->disposed && buffer->firstPixel &&
            memcmp(&buffer->bounds, &bounds, sizeof bounds) == 0) {
            buffer->disposed = false;
            return buffer.get();
        }
    // Nothing of that size to hand out again: let the others go before making one.
    for (auto& buffer : allBuffers_)
        if (buffer->fromNewBuffer && buffer->disposed)
            ReleasePixels(*buffer);
    return AddBuffer(bounds, true);
}

void PreviewHost::Dispose(HostBuffer* buffer)
{
    if (!buffer->fromNewBuffer) {
        Complain("disposeBuffer was given a frame the host owns");
        return;
    }
    // The pixels are kept for NewScratch to hand out again.
    buffer->disposed = true;
}

bool PreviewHost::RenderInto(int32_t time, HostBuffer* buffer, const BufferRect& rect)
{
    BufferArea area = AreaOf(*buffer, rect);
    std::string error = "the render was abandoned";
    const Image* frame = Abandoned() ? nullptr
                                     : cache_.Get(ClipFrameAt(time, timeBase_.FramePeriod(), cache_.Source().FrameCount()),
                                                  &error);
    if (!frame) {
        if (failure_.empty())
            failure_ = error;
        ForRowBands(area.rows, size_t(area.width) * 4, [&](int64_t first, int64_t last) {
            for (int64_t y = first; y < last; ++y)
                memset(area.first + intptr_t(y) * buffer->rowBytes, 0, size_t(area.width) * 4);
        });
        return false;
    }
    // A pixel of the buffer shows the clip at the same place; outside the clip, black.
    int64_t from = area.x > 0 ? area.x : 0;
    int64_t to = area.x + area.width < frame->width ? area.x + area.width : frame->width;
    ForRowBands(area.rows, size_t(area.width) * 4, [&](int64_t first, int64_t last) {
        for (int64_t y = first; y < last; ++y) {
            uint8_t* row = area.first + intptr_t(y) * buffer->rowBytes;
            int64_t clipY = area.y + y;
            if (clipY < 0 || clipY >= frame->height || from >= to) {
                memset(row, 0, size_t(area.width) * 4);
                continue;
            }
            memset(row, 0, size_t(from - area.x) * 4);
            memcpy(row + (from - area.x) * 4, frame->Row(int32_t(clipY)) + from, size_t(to - from) * 4);
            memset(row + (to - area.x) * 4, 0, size_t(area.x + area.width - to) * 4);
        }
    });
    return true;
}
