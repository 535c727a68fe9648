// A lean host for timing: the record and tables from host_api.h, buffers that
// are allocated once and handed out again, no logging and no checks.
#pragma once

#include <vector>

#include "host/host_api.h"

struct BenchBuffer {
    BufferRect bounds;
    int32_t rowBytes;
    std::vector<uint32_t> pixels;
};

class BenchHost {
public:
    BenchHost(int32_t width, int32_t height, int32_t frameDuration);
    RecordHandle Record() { return &recordCell_; }
    void SetTime(int32_t time) { record_.currentTime = time; }
    void SetParams(HostHandle params) { record_.paramsHandle = params; }
    void SetFieldRendering(bool on) { record_.sizeFlags = on ? 0x100 : 0; }
    BenchBuffer& Source() { return source_; }
    BenchBuffer& Dest() { return dest_; }

    static BenchHost* active;
    BenchBuffer scratch;       // newBuffer's one buffer, reused
    bool scratchHandedOut = false;

private:
    HostVideoRecord record_{};
    HostVideoRecord* recordCell_ = &record_;
    HostTimeInfo timeInfo_{};
    ServiceSuites suites_{};
    MemoryServices memory_{};
    BufferServices buffers_{};
    BlitServices blit_{};
    BenchBuffer source_, dest_;
};
