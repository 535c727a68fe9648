#include "fake_host.h"

#include <stdio.h>
#include <string.h>

#include "frame_pattern.h"
#include "../../mix/pixel_mix.h"
#include "../../tools/hostkit/printf_text.h"

constexpr uint8_t kUnreadFill = 0xCC;  // record bytes the plug-ins must not need

// Offsets of the host's layout, written out here rather than taken from the
// plug-ins' declarations, so that a wrong declaration shows up as a wrong call.
enum RecordOffset : size_t {
    // Several offsets are odd, so fields are reached with memcpy and not through typed pointers.
    // The last field starts at 49 and takes four bytes, ending exactly at kRecordSize, where the
    // guard begins.
    kParamsHandle = 0, kSourceBuffer = 4, kDestBuffer = 8, kCurrentTime = 12, kCallbackData = 21,
    kGetFrame = 25, kBlitServices = 29, kSizeFlags = 35, kTimeInfo = 41, kServiceSuites = 49,
    kRecordSize = 53,
};

std::string RectText(const BufferRect& rect)
{
    // Four 32-bit numbers of at most 11 characters, three commas and the terminator come to 48
    // bytes.
    char text[64];
    snprintf(text, sizeof text, "%ld,%ld,%ld,%ld", long(rect.left), long(rect.top), long(rect.right),
             long(rect.bottom));
    return text;
}


// ---- pixel buffers ----

void FakeBuffer::Fill(uint32_t value)
{
    // Counts in 64 bits because the distance between two 32-bit edges can exceed int32_t.
    for (int64_t y = 0; y < Height(); ++y)
        for (int64_t x = 0; x < Width(); ++x)
            Pixel(int32_t(x), int32_t(y)) = value;
}

void FakeBuffer::FillFrame(int32_t time)
{
    // Uses the same FramePixel as GetFrame, so a source filled for some time equals what getFrame
    // delivers for that time.
    for (int64_t y = 0; y < Height(); ++y)
        for (int64_t x = 0; x < Width(); ++x)
            Pixel(int32_t(x), int32_t(y)) = FramePixel(time, int32_t(x), int32_t(y));
}

bool FakeBuffer::PaddingIntact() const
{
    // Covers the slack outside the rows; the loop below covers the gaps between them.
    if (!SlackIntact(memory, kPaddingFill))
        return false;
    if (Width() == 0)
        return true;  // no pixels, so no memory between rows, whatever the row step
    // An upward buffer has negative row bytes, but the gaps are walked in memory order, where just
    // the size of the step counts.
    int32_t step = rowBytes < 0 ? -rowBytes : rowBytes;
    for (int64_t row = 0; row + 1 < Height(); ++row) {
        // Rows in memory order: the padding lies after each but the last.
        const uint8_t* padding = memory.data + size_t(row) * step + size_t(Width()) * 4;
        // With a width of 3 and row bytes of -16, step is 16 and the pixels take 12, so bytes 12
        // to 15 of the row must still hold the fill.
        for (int64_t i = 0; i < step - Width() * 4; ++i)
            if (padding[i] != kPaddingFill)
                return false;
    }
    return true;
}

// The caller owns the result; MakeBuffer hands it on to buffers_.
static FakeBuffer* NewFakeBuffer(const std::string& name, BufferRect bounds, int32_t rowBytes)
{
    auto buffer = new FakeBuffer;
    buffer->name = name;
    if (!AllocatePixels(*buffer, bounds, rowBytes, kPaddingFill, int64_t(1) << 30)) {
        delete buffer;
        return nullptr;  // more than a test buffer may take, or rows that overlap
    }
    return buffer;
}

// ---- services ----

HostHandle FakeHost::NewHandle(int32_t size)
{
    // A refused request is logged like a granted one; the text holds the size asked for, not the
    // outcome.
    HostHandle handle = CreateHandle(size);
    Log(Service::NewHandle, Printf("newHandle(%ld)", long(size)));
    return handle;
}

int32_t FakeHost::LockHandle(HostHandle handle)
{
    // An unknown handle is noted as a problem and logged as "?", yet the plug-in still gets 0
    // back.
    Block* block = KnownHandle(handle, "lockHandle");
    Log(Service::LockHandle, "lockHandle(" + (block ? block->name : std::string("?")) + ")");
    // Locks and unlocks are counted separately, and Problems() compares the two totals.
    if (block)
        ++block->locks;
    return 0;
}

int32_t FakeHost::UnlockHandle(HostHandle handle)
{
    Block* block = KnownHandle(handle, "unlockHandle");
    Log(Service::UnlockHandle, "unlockHandle(" + (block ? block->name : std::string("?")) + ")");
    if (block)
        ++block->unlocks;
    return 0;
}

void* FakeHost::GetPixels(PixelBuffer buffer)
{
    // NameOf copes with unknown pointers, so the call is in the log even when Known then rejects
    // the buffer.
    Log(Service::GetPixels, "getPixels(" + NameOf(buffer) + ")");
    FakeBuffer* known = Known(buffer, "getPixels");
    return known ? known->firstPixel : nullptr;
}

int32_t FakeHost::GetBounds(PixelBuffer buffer, BufferRect* bounds)
{
    Log(Service::GetBounds, "getBounds(" + NameOf(buffer) + ")");
    // For an unknown or disposed buffer, *bounds stays as the caller left it, although the result
    // is 0 in both cases.
    if (FakeBuffer* known = Known(buffer, "getBounds"))
        *bounds = known->bounds;
    return 0;
}

int32_t FakeHost::GetRowBytes(PixelBuffer buffer)
{
    Log(Service::GetRowBytes, "getRowBytes(" + NameOf(buffer) + ")");
    FakeBuffer* known = Known(buffer, "getRowBytes");
    return known ? known->rowBytes : 0;
}

PixelBuffer FakeHost::NewBuffer(BufferRect* bounds)
{
    // Created before logging so that the entry can show the outcome, such as
    // "newBuffer(0,0,320,240) -> scratch1", or "0" when refused.
    FakeBuffer* scratch = CreateScratch(*bounds);
    Log(Service::NewBuffer, "newBuffer(" + RectText(*bounds) + ") -> " + (scratch ? scratch->name : std::string("0")));
    // The FakeBuffer's own address serves as the opaque buffer value; Known and NameOf find it
    // again by comparing addresses.
    return scratch;
}

int32_t FakeHost::DisposeBuffer(PixelBuffer buffer)
{
    Log(Service::DisposeBuffer, "disposeBuffer(" + NameOf(buffer) + ")");
    if (FakeBuffer* known = Known(buffer, "disposeBuffer"))
        Dispose(known);
    return 0;
}

// Width and rows of rect that fit in buffer; a rect larger than the buffer is the caller's fault.
void FakeHost::FitRect(FakeBuffer* buffer, const BufferRect* rect, const char* service, int32_t* width,
                       int32_t* height)
{
    // Just the size of the rect counts, not its position: 10,10,330,250 is treated as 320 by 240.
    // Widening before the subtraction keeps extreme edges from overflowing, and an inverted rect
    // becomes empty.
    int64_t w = int64_t(rect->right) - rect->left, h = int64_t(rect->bottom) - rect->top;
    if (w < 0) w = 0;
    if (h < 0) h = 0;
    // A rect 400 wide on a 320-wide buffer is reported, then cut to 320 so the host itself stays
    // inside the pixels.
    if (w > buffer->Width() || h > buffer->Height())
        Problem(std::string(service) + ": rect " + RectText(*rect) + " exceeds " + buffer->name);
    // Rows that hold no bytes need no filling, however wide they claim to be.
    *width = buffer->Height() ? int32_t(w < buffer->Width() ? w : buffer->Width()) : 0;
    *height = int32_t(h < buffer->Height() ? h : buffer->Height());
}

int32_t FakeHost::GetFrame(int32_t time, PixelBuffer buffer, BufferRect* rect, void* callbackData)
{
    Log(Service::GetFrame,
        Printf("getFrame(%ld, %s, %s, %#lx)", long(time), NameOf(buffer).c_str(), RectText(*rect).c_str(),
               (unsigned long)(uintptr_t)callbackData),
        time);
    // With an unknown target nothing is drawn and the record does not move, but the request is
    // already in the log.
    FakeBuffer* target = Known(buffer, "getFrame");
    if (!target)
        return 0;
    int32_t width, height;
    FitRect(target, rect, "getFrame", &width, &height);
    // Drawing starts at the buffer's first pixel and at picture position 0,0, whatever the rect's
    // left and top are.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            target->Pixel(x, y) = FramePixel(time, x, y);
    // Moves the record last, so a plug-in that kept a record address across the call finds
    // kMovedRecordFill there on return.
    if (moveRecordOnGetFrame)
        MoveRecord();
    return 0;
}

int32_t FakeHost::BlendCopy(PixelBuffer source, PixelBuffer dest, BufferRect* sourceRect, BufferRect* destRect,
                            int32_t mode, int32_t reserved)
{
    Log(Service::BlendCopy,
        Printf("blendCopy(%s, %s, %#lx, %ld)", NameOf(source).c_str(), NameOf(dest).c_str(),
               (unsigned long)(mode & 0xFFFF), long(reserved)),
        0, mode & 0xFFFF);
    // Both buffers are looked up before either result is tested, so two bad ones give two
    // problems.
    FakeBuffer* from = Known(source, "blendCopy");
    FakeBuffer* to = Known(dest, "blendCopy");
    // The low byte is the blend level: 0x8040 passes with level 64, while 0x8000 (level 0) and
    // 0x0140 (wrong high byte) are reported. A bad mode does not stop the copy. Bits above the low
    // 16 are ignored.
    uint32_t level = uint32_t(mode) & 0xFF;
    if ((mode & 0xFF00) != 0x8000 || level == 0)
        Problem(Printf("blendCopy: mode %#lx is not 0x8000 | 1..255", (unsigned long)(mode & 0xFFFF)));
    if (!from || !to)
        return 0;
    int32_t sw, sh, dw, dh;
    FitRect(from, sourceRect, "blendCopy", &sw, &sh);
    FitRect(to, destRect, "blendCopy", &dw, &dh);
    // Nothing is scaled; rects of different sizes share their smaller width and height.
    int32_t width = sw < dw ? sw : dw;
    for (int32_t y = 0; y < sh && y < dh; ++y)
        MixPixels(from->Row(y), to->Row(y), size_t(width), level);
    return 0;
}

// ---- the host ----

FakeHost::FakeHost()
{
    ActivateHost(this);
    record_ = AllocateGuarded(kRecordSize, kUnreadFill);
    timeInfo_ = AllocateGuarded(12, kUnreadFill);
    suites_ = AllocateGuarded(16, kUnreadFill);
    memoryTable_ = AllocateGuarded(48, kUnreadFill);
    bufferTable_ = AllocateGuarded(20, kUnreadFill);
    blitTable_ = AllocateGuarded(34, kUnreadFill);
    recordMasterPointer_ = record_.data;

    auto put = [](GuardedBlock& block, size_t offset, const void* value) {
        memcpy(block.data + offset, &value, 4);
    };
    const ServiceEntries& entries = ServiceTrampolines();
    put(memoryTable_, 16, reinterpret_cast<void*>(entries.newHandle));
    put(memoryTable_, 40, reinterpret_cast<void*>(entries.lockHandle));
    put(memoryTable_, 44, reinterpret_cast<void*>(entries.unlockHandle));
    put(bufferTable_, 0, reinterpret_cast<void*>(entries.getPixels));
    put(bufferTable_, 4, reinterpret_cast<void*>(entries.getBounds));
    put(bufferTable_, 8, reinterpret_cast<void*>(entries.getRowBytes));
    put(bufferTable_, 12, reinterpret_cast<void*>(entries.newBuffer));
    put(bufferTable_, 16, reinterpret_cast<void*>(entries.disposeBuffer));
    put(blitTable_, 30, reinterpret_cast<void*>(entries.blendCopy));
    put(suites_, 4, memoryTable_.data);
    put(suites_, 12, bufferTable_.data);

    Put32(kParamsHandle, 0);
    Put32(kSourceBuffer, 0);
    Put32(kDestBuffer, 0);
    Put32(kGetFrame, uint32_t(reinterpret_cast<uintptr_t>(entries.getFrame)));
    Put32(kBlitServices, uint32_t(reinterpret_cast<uintptr_t>(blitTable_.data)));
    Put32(kTimeInfo, uint32_t(reinterpret_cast<uintptr_t>(timeInfo_.data)));
    Put32(kServiceSuites, uint32_t(reinterpret_cast<uintptr_t>(suites_.data)));
    SetCallbackData(0xC0FFEE);
    SetTime(0);
    SetSizeFlags(0);
    SetTimeBase(600, 20);
}

FakeHost::~FakeHost()
{
    // Disposed buffers are still in the list, so FreeGuarded also receives blocks that
    // ReleasePixels has dealt with.
    for (auto& buffer : buffers_)
        FreeGuarded(buffer->memory);
    for (GuardedBlock& block : movedFrom_)
        FreeGuarded(block);
    for (GuardedBlock* table : {&record_, &timeInfo_, &suites_, &memoryTable_, &bufferTable_, &blitTable_})
        FreeGuarded(*table);
    DeactivateHost(this);
}

void FakeHost::StartOver()
{
    // The pixel memory is released by hand while the entries still exist; clearing the list first
    // would lose the blocks.
    for (auto& buffer : buffers_)
        FreeGuarded(buffer->memory);
    buffers_.clear();
    // The record must drop its two buffer addresses as well, since both buffers are gone now.
    source_ = dest_ = nullptr;
    Put32(kSourceBuffer, 0);
    Put32(kDestBuffer, 0);
    // Scratch names begin at scratch1 again. Lock counts live in handles_ and carry over, so an
    // earlier imbalance is still reported.
    scratchCount_ = 0;
    calls_.clear();
    problems_.clear();
}

void FakeHost::MoveRecord()
{
    // Three blocks in turn, so that moving on every getFrame stays cheap.
    GuardedBlock moved;
    if (movedFrom_.size() == 2) {
        moved = movedFrom_.front();
        movedFrom_.erase(movedFrom_.begin());
    } else {
        moved = AllocateGuarded(kRecordSize, kUnreadFill);
    }
    memcpy(moved.data, record_.data, kRecordSize);
    memset(record_.data, kMovedRecordFill, kRecordSize);
    movedFrom_.push_back(record_);
    record_ = moved;
    recordMasterPointer_ = record_.data;
}

void FakeHost::Put32(size_t offset, uint32_t value) { memcpy(record_.data + offset, &value, 4); }

uint32_t FakeHost::Get32(size_t offset) const
{
    uint32_t value;
    memcpy(&value, record_.data + offset, 4);
    return value;
}

void FakeHost::SetTime(int32_t currentTime) { Put32(kCurrentTime, uint32_t(currentTime)); }

void FakeHost::SetTimeBase(int32_t timeScale, int32_t frameDuration)
{
    // Bytes 0 to 3 of this block keep kUnreadFill.
    memcpy(timeInfo_.data + 4, &timeScale, 4);
    memcpy(timeInfo_.data + 8, &frameDuration, 4);
}

// Writes two bytes, so those from 37 up to kTimeInfo keep kUnreadFill.
void FakeHost::SetSizeFlags(uint16_t sizeFlags) { memcpy(record_.data + kSizeFlags, &sizeFlags, 2); }

void FakeHost::SetCallbackData(uint32_t value) { Put32(kCallbackData, value); }

HostHandle FakeHost::ParamsHandle() const
{
    // Read from the record rather than from a copy, so a handle that the plug-in stored there
    // itself is seen too.
    return reinterpret_cast<HostHandle>(uintptr_t(Get32(kParamsHandle)));
}

void FakeHost::SetParamsHandle(HostHandle handle) { Put32(kParamsHandle, uint32_t(uintptr_t(handle))); }

FakeBuffer* FakeHost::MakeBuffer(const std::string& name, BufferRect bounds, int32_t rowBytes)
{
    // Null when the allocation is refused. Otherwise the pointer stays valid until StartOver or
    // the host's end, even after the buffer is disposed.
    FakeBuffer* buffer = NewFakeBuffer(name, bounds, rowBytes);
    if (buffer)
        buffers_.emplace_back(buffer);
    return buffer;
}

void FakeHost::MakeFrames(int32_t width, int32_t height, int32_t sourceRowBytes, int32_t destRowBytes)
{
    FakeBuffer* source = MakeBuffer("source", BufferRect{0, 0, width, height}, sourceRowBytes);
    FakeBuffer* dest = MakeBuffer("dest", BufferRect{0, 0, width, height}, destRowBytes);
    // Neither buffer is tested for null, so the size and row bytes must be ones that MakeBuffer
    // accepts.
    source->FillFrame(int32_t(Get32(kCurrentTime)));
    // A pixel the plug-in leaves out still reads 0xDEADBEEF afterwards.
    dest->Fill(0xDEADBEEF);
    UseFrames(source, dest);
}

void FakeHost::UseFrames(FakeBuffer* source, FakeBuffer* dest)
{
    source_ = source;
    dest_ = dest;
    Put32(kSourceBuffer, uint32_t(uintptr_t(source)));
    Put32(kDestBuffer, uint32_t(uintptr_t(dest)));
}

HostHandle FakeHost::CreateHandle(int32_t size)
{
    if (failNewHandle || size < 0)
        return nullptr;
    return handles_.Create(size, 0x5A);
}

HostHandle FakeHost::NewBlock(const std::vector<uint32_t>& values)
{
    // A test's own block must come into being even while the plug-in's requests are set to fail,
    // so the switch is lifted for this one call. Going through CreateHandle also keeps it out of
    // the log.
    bool failing = failNewHandle;
    failNewHandle = false;
    HostHandle handle = CreateHandle(int32_t(values.size() * 4));
    failNewHandle = failing;
    memcpy(*handle, values.data(), values.size() * 4);
    return handle;
}

FakeHost::Block* FakeHost::KnownHandle(HostHandle handle, const char* service)
{
    Block* block = handles_.Find(handle);
    if (!block)
        Problem(Printf("%s: unknown handle %p", service, static_cast<void*>(handle)));
    return block;
}

uint32_t FakeHost::BlockValue(HostHandle handle, int index) const
{
    // Does no lookup: the handle must be live and the index inside the block. Index 2 reads bytes
    // 8 to 11.
    uint32_t value;
    memcpy(&value, static_cast<uint8_t*>(*handle) + index * 4, 4);
    return value;
}

size_t FakeHost::BlockSize(HostHandle handle) const
{
    // Gives 0 for an unknown handle without noting a problem, as the two lock counters below do.
    const Block* block = handles_.Find(handle);
    return block ? block->memory.size : 0;
}

int FakeHost::LocksOf(HostHandle handle) const
{
    const Block* block = handles_.Find(handle);
    return block ? block->locks : 0;
}

int FakeHost::UnlocksOf(HostHandle handle) const
{
    const Block* block = handles_.Find(handle);
    return block ? block->unlocks : 0;
}

FakeBuffer* FakeHost::CreateScratch(const BufferRect& bounds)
{
    if (failNewBuffer)
        return nullptr;
    // The number is used up even if the allocation is refused: when the second request fails that
    // way, the next buffer is scratch3. A refusal through failNewBuffer uses none.
    FakeBuffer* scratch = MakeBuffer("scratch" + std::to_string(++scratchCount_), bounds);
    if (scratch)
        scratch->fromNewBuffer = true;
    return scratch;
}

void FakeHost::Dispose(FakeBuffer* buffer)
{
    if (!buffer->fromNewBuffer) {
        Problem("disposeBuffer: " + buffer->name + " did not come from newBuffer");
        return;
    }
    // The entry stays in buffers_ without its pixels, so later use is reported as use after
    // disposal, and no new buffer can take the same address.
    buffer->disposed = true;
    ReleasePixels(*buffer);
}

FakeBuffer* FakeHost::Known(PixelBuffer buffer, const char* service)
{
    // Compares addresses without following the one passed in, so a garbage value from the plug-in
    // does no harm here.
    for (auto& known : buffers_) {
        if (known.get() != buffer)
            continue;
        if (known->disposed) {
            Problem(std::string(service) + ": " + known->name + " was disposed already");
            return nullptr;
        }
        return known.get();
    }
    Problem(Printf("%s: buffer %p was never handed out", service, buffer));
    return nullptr;
}

std::string FakeHost::NameOf(PixelBuffer buffer) const
{
    // Disposed buffers still show their name, and an unknown one shows its address without a
    // problem being noted.
    for (auto& known : buffers_)
        if (known.get() == buffer)
            return known->name;
    return Printf("%p", buffer);
}

void FakeHost::Log(Service service, std::string text, int32_t time, int32_t mode)
{
    calls_.push_back(HostCall{service, std::move(text), time, mode});
}

std::vector<std::string> FakeHost::Calls() const
{
    std::vector<std::string> texts;
    for (const HostCall& call : calls_)
        texts.push_back(call.text);
    return texts;
}

std::vector<std::string> FakeHost::CallsOf(Service service) const
{
    std::vector<std::string> texts;
    for (const HostCall& call : calls_)
        if (call.service == service)
            texts.push_back(call.text);
    return texts;
}

std::vector<int32_t> FakeHost::FrameTimes() const
{
    // In call order, with a time that was requested twice listed twice.
    std::vector<int32_t> times;
    for (const HostCall& call : calls_)
        if (call.service == Service::GetFrame)
            times.push_back(call.time);
    return times;
}

std::vector<int32_t> FakeHost::BlendModes() const
{
    std::vector<int32_t> modes;
    for (const HostCall& call : calls_)
        if (call.service == Service::BlendCopy)
            modes.push_back(call.mode);
    return modes;
}

std::string FakeHost::Problems() const
{
    std::string all;
    for (const std::string& problem : problems_)
        all += problem + "\n";
    // Locks and disposals are judged as they stand now, so ask after the plug-in has returned; a
    // scratch buffer still in use would be listed as undisposed.
    for (auto& block : handles_.Blocks())
        if (block->locks != block->unlocks)
            all += Printf("%s locked %d times, unlocked %d times\n", block->name.c_str(), block->locks,
                          block->unlocks);
    for (auto& buffer : buffers_) {
        if (buffer->fromNewBuffer && !buffer->disposed)
            all += buffer->name + " was never disposed\n";
        // A disposed buffer has no memory left to inspect, so padding is checked on live ones.
        if (!buffer->disposed && !buffer->PaddingIntact())
            all += buffer->name + ": bytes outside its pixels were written\n";
    }
    return all;
}
