// One filter instance at work: the clip, the host, the loaded library, setup
// (with or without the user), the block's settings, then frame after frame.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "filter_library.h"
#include "filter_setup.h"
#include "frame_cache.h"
#include "frame_source.h"
#include "image.h"
#include "memory_plan.h"
#include "run_options.h"
#include "preview_host.h"

// The record's time base for a rate; under field rendering frameDuration is a
// field's, the time scale doubled when a frame's units do not halve evenly.
TimeBase TimeBaseFor(const FrameRate& rate, bool fields);

class RenderSession {
public:
    RenderSession() = default;
    ~RenderSession();
    RenderSession(const RenderSession&) = delete;
    RenderSession& operator=(const RenderSession&) = delete;

    // Loads the filter, makes the host over the source and runs setup; false
    // with a reason. *cancelled tells a dialog ended with Cancel from an error.
    // The source must outlive the session. Running out of memory is one of
    // the reasons, here and in every call below.
    bool Open(FrameSource& source, const PreviewOptions& options, std::string* error, bool* cancelled);

    // The run's memory plan, which sizes the cache; set before Open. Without
    // one, Open plans for the source and the options itself.
    void SetMemoryPlan(const MemoryPlan& plan) { plan_ = plan; }

    int32_t FrameCount() const { return source_ ? source_->FrameCount() : 0; }
    int32_t Width() const { return source_ ? source_->Width() : 0; }
    int32_t Height() const { return source_ ? source_->Height() : 0; }
    const TimeBase& Time() const { return timeBase_; }
    // How many frames back from the one rendered the filter asks for at most,
    // by its block's values; -1 for a filter whose block is not known.
    int32_t ReachFrames() const;
    // "Lindqvar: interval 4, count 4, startLevel 20, endLevel 5"
    std::string DescribeFilter() const;

    // Output frame n, both fields of it under field rendering.
    bool RenderFrame(int32_t n, Image* out, std::string* error);
    // The same into rows the caller holds: the source's size, no padding.
    bool RenderFrameInto(int32_t n, uint32_t* pixels, std::string* error);

    // Setup's warnings, what the cache could not keep, then what the host saw
    // the filter do amiss.
    std::vector<std::string> Warnings() const;

    // For the viewer: setup again with the user at the dialog, as the editor
    // runs it from its settings command, the dialog centred on the window in
    // front. OK keeps the block the dialog leaves; anything else puts back the
    // block there was before, as an editor does. *confirmed tells which. False
    // with a reason when setup failed.
    bool SetupAgain(bool* confirmed, std::string* error);
    // Frames from one hold point to the next by the block's values; 0 for a
    // filter that holds nothing or whose block is not known.
    int64_t HoldPeriod() const;
    // Clip frames from one render to the next: 1 for a run forward (the
    // default), negative backward, 2 or 4 at a shuttle's speeds. The source
    // reads ahead in that order; any thread may set it.
    void SetPlayStep(int32_t step) { playStep_ = step ? step : 1; }
    // For the viewer's render thread: once *flag is set the render under way
    // ends soon, failing, without decoding what it still needs; null: never.
    // The flag must outlive the session or be taken back with null.
    void SetAbandon(const std::atomic<bool>* flag);
    // The clip's frame n as it comes in, before the filter.
    bool SourceFrame(int32_t n, Image* out, std::string* error);
    // The block's values by name, as --set writes them; empty when its description is not known.
    std::vector<Setting> BlockSettings() const;

private:
    // Setup answered with OK unseen, then the --set values written into its block.
    bool SetupUnseen(const PreviewOptions& options, std::string* error);
    // Setup with its dialog in the user's hands; rendering goes on only after OK.
    bool SetupByUser(std::string* error, bool* cancelled, DialogPlacement placement = DialogPlacement::AsMade);
    bool OpenWithin(FrameSource& source, const PreviewOptions& options, std::string* error, bool* cancelled);
    bool RenderWithin(int32_t n, uint32_t* pixels, std::string* error);
    void ExpectAhead(int32_t n);
    // How many renders ahead the source is told of; it reads what its memory holds of them.
    static constexpr int64_t kExpectedRenders = 16;
    bool Execute(int32_t time, std::string* error);
    bool CheckBlock(std::string* error);
    std::string NoMemory() const;

    FrameSource* source_ = nullptr;
    std::atomic<int32_t> playStep_{1};
    MemoryPlan plan_;
    int64_t reachMost_ = -1;  // the furthest the block's values reached while rendering
    int64_t keepMost_ = -1;   // the most frames their requests kept busy in the cache
    std::unique_ptr<FrameCache> cache_;
    std::unique_ptr<PreviewHost> host_;
    FilterLibrary library_;
    TimeBase timeBase_{};
    const FilterDescription* description_ = nullptr;
    std::vector<std::string> warnings_;
    const std::atomic<bool>* abandon_ = nullptr;
};
