// A lean host for timing: the record and tables from host_api.h, buffers that
// are allocated once and handed out again, no logging and no checks.
#pragma once

#include <vector>

#include "api/host_api.h"
#include "tools/hostkit/record_tables.h"

struct BenchBuffer {
    BufferRect bounds;
    int32_t rowBytes;
    std::vector<uint32_t> pixels;
};

class BenchHost {
public:
    BenchHost(int32_t width, int32_t height, int32_t frameDuration);
    RecordHandle Record() { return tables_.Handle(); }
    void SetTime(int32_t time) { tables_.record.currentTime = time; }
    void SetParams(HostHandle params) { tables_.record.paramsHandle = params; }
    void SetFieldRendering(bool on) { tables_.record.sizeFlags = on ? kFieldRenderingUpperFirst : 0; }
    BenchBuffer& Source() { return source_; }
    BenchBuffer& Dest() { return dest_; }

    static BenchHost* active;
    BenchBuffer scratch;       // newBuffer's one buffer, reused
    bool scratchHandedOut = false;

private:
    RecordTables tables_;
    BenchBuffer source_, dest_;
};
