// The editor's side of the filter interface, as the preview plays it: the
// record and service tables laid out as host_api.h declares them, source and
// destination frames, scratch buffers from newBuffer (kept for reuse after
// disposeBuffer, as an editor pools them), parameter-block handles, getFrame
// from the clip's frame cache, and a vectorised blendCopy.
//
// The tables point at hostkit's service entry points, so one host is active at
// a time: the PreviewHost made last.
#pragma once

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../../../api/host_api.h"
#include "../../hostkit/handle_table.h"
#include "../../hostkit/host_buffer.h"
#include "../../hostkit/host_services.h"
#include "../../../api/record_tables.h"
#include "frame_cache.h"

struct TimeBase {
    int32_t timeScale;       // host units per second
    int32_t frameDuration;   // host units per frame, or per field under field rendering
    bool fields;             // field rendering: two fields, two execute calls, per frame
    int32_t FramePeriod() const { return fields ? 2 * frameDuration : frameDuration; }
};

// The clip frame shown at time: the frame that started last at or before it,
// times before the clip's start or past its end held at its first or last frame
// (frameCount < 0: a stream whose end is not known yet).
int32_t ClipFrameAt(int32_t time, int32_t framePeriod, int32_t frameCount);

class PreviewHost : private HostServices {
public:
    PreviewHost(FrameCache& cache, int32_t width, int32_t height, TimeBase timeBase);
    ~PreviewHost();
    PreviewHost(const PreviewHost&) = delete;
    PreviewHost& operator=(const PreviewHost&) = delete;

    RecordHandle Record() { return tables_.Handle(); }
    HostVideoRecord& RecordFields() { return tables_.record; }
    bool Ready() const { return source_ && dest_; }

    // Puts the clip at time into the source buffer and time into the record.
    void PrepareFrame(int32_t time);
    HostBuffer& Dest() { return *dest_; }

    // The parameter block, once setup has made it; null before.
    HostBlock* ParamsBlock() const;

    // Checks after each xFilter call: balanced locks, no scratch buffer left over.
    void CheckAfterCall(const char* selector);
    // Why the frame prepared last could not be rendered (a frame of the clip
    // that failed to decode); empty when none.
    const std::string& Failure() const { return failure_; }
    // What the filter did that a host would not expect, each told once.
    const std::vector<std::string>& Complaints() const { return complaints_; }

    // Puts the clip at time into buffer over rect; false when its frame failed to decode.
    bool RenderInto(int32_t time, HostBuffer* buffer, const BufferRect& rect);
    // Once *flag is set, the render under way is wanted no more: getFrame
    // decodes nothing and fails, so that the execute call ends soon. Null: never.
    void SetAbandon(const std::atomic<bool>* flag) { abandon_ = flag; }
    bool Abandoned() const { return abandon_ && abandon_->load(); }
    HandleTable handles;

private:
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

    void Complain(const std::string& text);
    HostBuffer* Known(PixelBuffer buffer, const char* service);
    HostBuffer* NewScratch(const BufferRect& bounds);
    void Dispose(HostBuffer* buffer);
    HostBuffer* AddBuffer(const BufferRect& bounds, bool fromNewBuffer);

    FrameCache& cache_;
    TimeBase timeBase_;
    RecordTables tables_;
    std::vector<std::unique_ptr<HostBuffer>> allBuffers_;
    HostBuffer* source_ = nullptr;
    HostBuffer* dest_ = nullptr;
    std::string failure_;
    const std::atomic<bool>* abandon_ = nullptr;
    std::vector<std::string> complaints_;
    std::set<std::string> told_;
};
