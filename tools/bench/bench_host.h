// A lean host for timing: the record and tables from host_api.h, buffers that
// are allocated once and handed out again, no logging and no checks.
#pragma once

#include <vector>

#include "../../api/host_api.h"
#include "../hostkit/host_services.h"
#include "../../api/record_tables.h"

struct BenchBuffer {
    BufferRect bounds;
    int32_t rowBytes;
    std::vector<uint32_t> pixels;
};

class BenchHost : private HostServices {
public:
    BenchHost(int32_t width, int32_t height, int32_t frameDuration);
    ~BenchHost() { DeactivateHost(this); }
    BenchHost(const BenchHost&) = delete;
    BenchHost& operator=(const BenchHost&) = delete;

    RecordHandle Record() { return tables_.Handle(); }
    void SetTime(int32_t time) { tables_.record.currentTime = time; }
    void SetParams(HostHandle params) { tables_.record.paramsHandle = params; }
    void SetFieldRendering(bool on) { tables_.record.sizeFlags = on ? kFieldRenderingUpperFirst : 0; }
    BenchBuffer& Source() { return source_; }
    BenchBuffer& Dest() { return dest_; }

private:
    HostHandle NewHandle(int32_t) override { return nullptr; }  // the benchmark hands in its own block
    int32_t LockHandle(HostHandle) override { return 0; }
    int32_t UnlockHandle(HostHandle) override { return 0; }
    void* GetPixels(PixelBuffer buffer) override;
    int32_t GetBounds(PixelBuffer buffer, BufferRect* bounds) override;
    int32_t GetRowBytes(PixelBuffer buffer) override;
    PixelBuffer NewBuffer(BufferRect* bounds) override;
    int32_t DisposeBuffer(PixelBuffer) override { return scratchHandedOut_ = false; }
    int32_t GetFrame(int32_t time, PixelBuffer buffer, BufferRect* rect, void* callbackData) override;
    int32_t BlendCopy(PixelBuffer, PixelBuffer, BufferRect*, BufferRect*, int32_t, int32_t) override { return 0; }

    RecordTables tables_;
    BenchBuffer source_, dest_;
    BenchBuffer scratch_;       // newBuffer's one buffer, reused
    bool scratchHandedOut_ = false;
};
