// A stand-in for the editor: it lays out the record and the service tables
// byte for byte at the host's offsets (each in memory that faults just past its
// last byte), implements every service, and logs every call with its arguments.
//
// The tables point at hostkit's service entry points, so one host is active at
// a time: the FakeHost made last.
#pragma once

#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../../api/host_api.h"
#include "../../tools/hostkit/handle_table.h"
#include "../../tools/hostkit/host_buffer.h"
#include "../../tools/hostkit/host_services.h"

constexpr uint8_t kPaddingFill = 0xA5;  // bytes no one may write: row padding, slack
constexpr uint8_t kMovedRecordFill = 0xFF;  // a record left behind: 0xFFFFFFFF is no address

// A pixel buffer of the test host. Rows lie rowBytes apart (negative: upwards);
// the byte after the last pixel of the last row in memory is a guard page.
struct FakeBuffer : HostBuffer {
    std::string name;      // as the call log shows it

    void Fill(uint32_t value);
    void FillFrame(int32_t time);        // the clip's picture at time
    bool PaddingIntact() const;          // nothing written between rows or before the first
};

enum class Service {
    NewHandle, LockHandle, UnlockHandle, GetPixels, GetBounds, GetRowBytes,
    NewBuffer, DisposeBuffer, GetFrame, BlendCopy,
};

struct HostCall {
    Service service;
    std::string text;      // e.g. "getFrame(320, scratch1)"
    int32_t time = 0;      // getFrame
    int32_t mode = 0;      // blendCopy
};

class FakeHost : private HostServices {
public:
    FakeHost();
    ~FakeHost();
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    // The record handle that xFilter is given.
    RecordHandle Record() { return reinterpret_cast<RecordHandle>(&recordMasterPointer_); }
    uint8_t* RecordBytes() { return record_.data; }

    void SetTime(int32_t currentTime);
    void SetTimeBase(int32_t timeScale, int32_t frameDuration);
    void SetSizeFlags(uint16_t sizeFlags);
    void SetFieldRendering(bool on) { SetSizeFlags(on ? kFieldRenderingUpperFirst : 0); }
    void SetCallbackData(uint32_t value);
    HostHandle ParamsHandle() const;
    void SetParamsHandle(HostHandle handle);

    // The editor may move the record between any two calls into it: this copies
    // it to a new guarded block, points the record handle's master pointer at the copy and
    // fills the old block with kMovedRecordFill, which faults when it is read
    // as an address, until the record moves into it again two moves later.
    void MoveRecord();
    bool moveRecordOnGetFrame = false;  // getFrame moves the record before it returns

    // Buffers. Row bytes 0 means width * 4.
    FakeBuffer* MakeBuffer(const std::string& name, BufferRect bounds, int32_t rowBytes = 0);
    // Makes source and dest of one size and puts them in the record; the source
    // shows the clip at the current time.
    void MakeFrames(int32_t width, int32_t height, int32_t sourceRowBytes = 0, int32_t destRowBytes = 0);
    void UseFrames(FakeBuffer* source, FakeBuffer* dest);
    FakeBuffer* Source() { return source_; }
    FakeBuffer* Dest() { return dest_; }

    // A parameter block as newHandle would make it, with these 32-bit values.
    HostHandle NewBlock(const std::vector<uint32_t>& values);
    uint32_t BlockValue(HostHandle handle, int index) const;
    size_t BlockSize(HostHandle handle) const;
    int LocksOf(HostHandle handle) const;
    int UnlocksOf(HostHandle handle) const;

    // What the host gives from now on.
    bool failNewHandle = false;    // newHandle gives 0
    bool failNewBuffer = false;    // newBuffer gives 0

    const std::vector<HostCall>& CallLog() const { return calls_; }
    std::vector<std::string> Calls() const;                  // texts of the log
    std::vector<std::string> CallsOf(Service service) const;
    std::vector<int32_t> FrameTimes() const;                 // times asked of getFrame
    std::vector<int32_t> BlendModes() const;
    void ClearCalls() { calls_.clear(); }

    // A fresh start for the next of many calls, at little cost: forgets every
    // buffer (the record's two included), the call log and the problems, and
    // keeps the record, the tables and the parameter blocks.
    void StartOver();

    // Everything that went wrong in the host's eyes since construction (foreign
    // or disposed buffers handed in, unbalanced locks, undisposed scratch
    // buffers, writes into padding); empty when all is well.
    std::string Problems() const;

private:
    // The services, each logged and checked.
    HostHandle NewHandle(int32_t size) override;
    int32_t LockHandle(HostHandle handle) override;
    int32_t UnlockHandle(HostHandle handle) override;
    void* GetPixels(PixelBuffer buffer) override;
    int32_t GetBounds(PixelBuffer buffer, BufferRect* bounds) override;
    int32_t GetRowBytes(PixelBuffer buffer) override;
    PixelBuffer NewBuffer(BufferRect* bounds) override;
    int32_t DisposeBuffer(PixelBuffer buffer) override;
    int32_t GetFrame(int32_t time, PixelBuffer buffer, BufferRect* rect, void* callbackData) override;
    int32_t BlendCopy(PixelBuffer source, PixelBuffer dest, BufferRect* sourceRect, BufferRect* destRect,
                      int32_t mode, int32_t reserved) override;

    void Log(Service service, std::string text, int32_t time = 0, int32_t mode = 0);
    void Problem(const std::string& text) { problems_.push_back(text); }
    FakeBuffer* Known(PixelBuffer buffer, const char* service);
    std::string NameOf(PixelBuffer buffer) const;
    using Block = HostBlock;
    Block* KnownHandle(HostHandle handle, const char* service);
    HostHandle CreateHandle(int32_t size);
    FakeBuffer* CreateScratch(const BufferRect& bounds);
    void Dispose(FakeBuffer* buffer);
    void FitRect(FakeBuffer* buffer, const BufferRect* rect, const char* service, int32_t* width, int32_t* height);

    void Put32(size_t offset, uint32_t value);
    uint32_t Get32(size_t offset) const;

    GuardedBlock record_, timeInfo_, suites_, memoryTable_, bufferTable_, blitTable_;
    void* recordMasterPointer_ = nullptr;
    std::vector<GuardedBlock> movedFrom_;  // the last two blocks the record left, filled
    std::vector<std::unique_ptr<FakeBuffer>> buffers_;
    HandleTable handles_;
    FakeBuffer* source_ = nullptr;
    FakeBuffer* dest_ = nullptr;
    int scratchCount_ = 0;
    std::vector<HostCall> calls_;
    std::vector<std::string> problems_;
};

std::string RectText(const BufferRect& rect);
