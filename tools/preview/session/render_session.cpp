#include "render_session.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <stdexcept>
#include <thread>

#include "crash_report.h"
#include "parallel_rows.h"
#include "text.h"

TimeBase TimeBaseFor(const FrameRate& rate, bool fields)
{
    if (!fields)
        return TimeBase{rate.timeScale, rate.frameDuration, false};
    // At 600 units per second and 20 per frame a field lasts 10 units. At 30000 and 1001 the frame
    // does not halve, so the scale becomes 60000 and a field lasts 1001 units, which is the same
    // time.
    if (rate.frameDuration % 2 == 0)
        return TimeBase{rate.timeScale, rate.frameDuration / 2, true};
    return TimeBase{rate.timeScale * 2, rate.frameDuration, true};
}

RenderSession::~RenderSession()
{
    // Members are destroyed only after this body, so without the reset the host would outlive the
    // filter's library.
    host_.reset();
    if (library_.module)
        FreeLibrary(library_.module);
}

std::string RenderSession::NoMemory() const
{
    // Before the cache exists there is no budget to ask for, so the message uses the size the
    // cache would start with.
    return NotEnoughMemory(plan_, cache_ ? cache_->Budget() : plan_.cacheStart);
}

bool RenderSession::Open(FrameSource& source, const PreviewOptions& options, std::string* error, bool* cancelled)
{
    *cancelled = false;
    // A vector asked for more than it can ever hold throws length_error rather than bad_alloc.
    // Both handlers are empty and fall through to the one message below.
    try {
        return OpenWithin(source, options, error, cancelled);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    *error = NoMemory();
    return false;
}

bool RenderSession::OpenWithin(FrameSource& source, const PreviewOptions& options, std::string* error,
                               bool* cancelled)
{
    source_ = &source;
    timeBase_ = TimeBaseFor(options.rate, options.fields);
    if (!LoadFilter(options.filterPath, &library_, error))
        return false;
    description_ = FindFilterDescription(library_.matchName);
    if (!options.settings.empty() && !description_) {
        *error = library_.name + ": its parameter block is not known, so --set cannot name its values";
        return false;
    }
    if (description_ && !CheckSettings(options.settings, *description_, error))
        return false;

    if (!plan_.frameBytes && !PlanMemory(source.Width(), source.Height(), ReadsNumberedImages(options),
                                         options.cacheMegabytes, std::thread::hardware_concurrency(), &plan_, error))
        return false;
    cache_.reset(new FrameCache(source, plan_.cacheStart, plan_.cacheGrows ? plan_.cacheLimit : plan_.cacheStart));
    host_.reset(new PreviewHost(*cache_, source.Width(), source.Height(), timeBase_));
    host_->SetAbandon(abandon_);
    if (!host_->Ready()) {
        *error = NoMemory();
        return false;
    }
    // The user sees the dialog only with --dialog, and then with any --set
    // values already in the block.
    if (options.dialog && options.settings.empty())
        return SetupByUser(error, cancelled);
    return SetupUnseen(options, error) && (!options.dialog || SetupByUser(error, cancelled));
}

bool RenderSession::SetupUnseen(const PreviewOptions& options, std::string* error)
{
    SetCrashContext("running the filter's setup");
    SetupOutcome outcome = RunSetup(library_, host_->Record(), true);
    host_->CheckAfterCall("setup");
    if (!CheckBlock(error))
        return false;
    // When --dialog was given, a dialog that did not open brings no warning here, because the
    // user's own setup run follows and fails with that reason. A nonzero result is only a warning
    // in this run, while in SetupByUser it means Cancel.
    if (!outcome.dialogOpened && !options.dialog)
        warnings_.push_back(DisplayAvailable()
                                ? "the filter's settings dialog did not open; rendering with the block as setup made it"
                                : "no display: setup ran without its dialog; the filter's defaults are used");
    else if (outcome.confirmedByTimeout)
        warnings_.push_back("the settings dialog did not close on OK; the preview closed it");
    else if (outcome.dialogOpened && outcome.result != 0)
        warnings_.push_back(Printf("setup returned %d after its dialog was confirmed with OK", outcome.result));
    // CheckBlock has already made sure that the block exists and is at least as large as the
    // description says, which this write relies on.
    if (description_)
        ApplySettings(options.settings, *description_, host_->ParamsBlock()->memory.data, &warnings_);
    return true;
}

bool RenderSession::SetupByUser(std::string* error, bool* cancelled, DialogPlacement placement)
{
    SetCrashContext("running the filter's setup with its dialog");
    SetupOutcome outcome = RunSetup(library_, host_->Record(), false, placement);
    host_->CheckAfterCall("setup");
    if (!CheckBlock(error))
        return false;
    // Tested before the result, so that a dialog that never appeared is not reported as cancelled
    // by the user.
    if (!outcome.dialogOpened) {
        *error = library_.name + ": its settings dialog could not be opened";
        return false;
    }
    if (outcome.result != 0) {
        *cancelled = true;
        *error = "the settings dialog was cancelled; nothing rendered";
        return false;
    }
    return true;
}

bool RenderSession::CheckBlock(std::string* error)
{
    HostBlock* block = host_->ParamsBlock();
    if (!block) {
        *error = library_.name + ": setup made no parameter block";
        return false;
    }
    // Only a block that is too small is refused; a larger one passes, and without a description
    // any size does.
    if (description_ && block->memory.size < description_->blockSize) {
        *error = Printf("%s: setup made a parameter block of %u bytes, not the %u its values need",
                        library_.name.c_str(), unsigned(block->memory.size), unsigned(description_->blockSize));
        return false;
    }
    return true;
}

int32_t RenderSession::ReachFrames() const
{
    HostBlock* block = host_ ? host_->ParamsBlock() : nullptr;
    if (!description_ || !block)
        return -1;
    int64_t reach = description_->reachFrames(block->memory.data);
    // A reach too large for 32 bits is given as -1, the same answer as for an unknown block.
    return reach < INT32_MAX ? int32_t(reach) : -1;
}

std::string RenderSession::DescribeFilter() const
{
    std::string text = library_.name;
    HostBlock* block = host_ ? host_->ParamsBlock() : nullptr;
    if (!description_ || !block)
        return text;
    for (uint32_t i = 0; i < description_->fieldCount; ++i)
        text += Printf("%s %s %s", i ? "," : ":", description_->fields[i].param.name,
                       ParamText(ReadParam(block->memory.data, description_->fields[i].param)).c_str());
    return text;
}

bool RenderSession::Execute(int32_t time, std::string* error)
{
    host_->PrepareFrame(time);
    library_.xFilter(SelectorExecute, host_->Record());
    host_->CheckAfterCall("execute");
    // Success is judged by what the host recorded while serving the filter, not by what xFilter
    // returns.
    if (!host_->Failure().empty()) {
        *error = host_->Failure();
        return false;
    }
    return true;
}

bool RenderSession::RenderFrame(int32_t n, Image* out, std::string* error)
{
    try {
        // Inside the try because sizing the image allocates.
        out->Reshape(source_->Width(), source_->Height());
        return RenderWithin(n, out->pixels.data(), error);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    *error = NoMemory();
    return false;
}

bool RenderSession::RenderFrameInto(int32_t n, uint32_t* pixels, std::string* error)
{
    try {
        return RenderWithin(n, pixels, error);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    *error = NoMemory();
    return false;
}

// The frames the next renders will ask for that the cache does not hold:
// this one's and then those after it in play order, each with what it
// reaches back to as the last render did.
void RenderSession::ExpectAhead(int32_t n)
{
    // Offsets count frames back from the one rendered. 0 is added at the front if absent, so the
    // frame itself is asked for before those it reaches back to.
    std::vector<int32_t> offsets = cache_->LastOffsets();
    if (std::find(offsets.begin(), offsets.end(), 0) == offsets.end())
        offsets.insert(offsets.begin(), 0);
    // Read once, since another thread may change it; the whole list then follows a single step.
    const int32_t step = playStep_;
    std::vector<int32_t> frames;
    // For frame 10, step 2 and offsets 0 and 4 the order is 10, 6, 12, 8 and so on, less what the
    // cache holds. The position is 64-bit so that stepping past the clip's end cannot overflow,
    // and the loop stops at either end of the clip. A negative frame count, meaning an unknown
    // end, leaves the list empty.
    for (int64_t k = 0, at = n; k <= kExpectedRenders && at >= 0 && at < FrameCount(); ++k, at += step)
        for (int32_t offset : offsets)
            if (at - offset >= 0 && !cache_->Holds(int32_t(at - offset)))
                frames.push_back(int32_t(at - offset));
    source_->Expect(frames);
}

bool RenderSession::RenderWithin(int32_t n, uint32_t* pixels, std::string* error)
{
    int32_t reach = ReachFrames();
    if (reach > reachMost_)
        reachMost_ = reach;
    if (HostBlock* block = description_ ? host_->ParamsBlock() : nullptr) {
        int64_t keep = description_->cacheFrames(block->memory.data);
        if (keep > keepMost_)
            keepMost_ = keep;
    }
    cache_->Rendering(n);
    ExpectAhead(n);
    const int32_t width = source_->Width(), height = source_->Height();
    HostBuffer& dest = host_->Dest();
    int passes = timeBase_.fields ? 2 : 1;
    for (int field = 0; field < passes; ++field) {
        SetCrashContext(Printf(timeBase_.fields ? "rendering frame %ld, field %d" : "rendering frame %ld",
                               long(n), field + 1));
        if (host_->Abandoned()) {
            *error = "the render was abandoned";
            return false;
        }
        if (!Execute((n * passes + field) * timeBase_.frameDuration, error))
            return false;
        // Under field rendering each pass gives its own rows: even rows first.
        size_t rowBytes = size_t(width) * 4;
        ForRowBands((height - field + passes - 1) / passes, rowBytes, [&](int64_t first, int64_t last) {
            for (int64_t i = first; i < last; ++i) {
                int32_t y = int32_t(field + i * passes);
                memcpy(pixels + size_t(y) * size_t(width), dest.Row(y), rowBytes);
            }
        });
    }
    return true;
}

std::vector<std::string> RenderSession::Warnings() const
{
    // Works on a copy, so calling this repeatedly does not pile the cache's and the host's lines
    // onto setup's warnings.
    std::vector<std::string> all = warnings_;
    if (cache_) {
        // The reach the block's values made, as the filter's description tells it,
        // within the clip; else as the cache saw it.
        int64_t reach = reachMost_ >= 0 ? reachMost_ : cache_->Reach();
        // In a clip of 32 frames nothing can lie more than 31 frames back, whatever the block's
        // values say.
        if (FrameCount() > 0 && reach > FrameCount() - 1)
            reach = FrameCount() - 1;
        for (const std::string& line :
             {RedecodeWarning(plan_, FrameCount(), cache_->Redecodes(), reach, keepMost_, cache_->Budget()),
              SeekNote(plan_, FrameCount(), cache_->SeeksBack(), cache_->SeekRedecodes(), cache_->Budget())})
            if (!line.empty())
                all.push_back(line);
    }
    if (host_)
        for (const std::string& complaint : host_->Complaints())
            all.push_back(complaint);
    return all;
}

bool RenderSession::SetupAgain(bool* confirmed, std::string* error)
{
    // The filter's setup writes into the block as the user types; what it
    // leaves there on Cancel is the host's to undo.
    try {
        HostHandle handle = host_->RecordFields().paramsHandle;
        std::vector<uint8_t> kept;
        // The bytes are copied before setup runs, so if memory runs out here the block is still
        // untouched.
        if (HostBlock* block = host_->ParamsBlock())
            kept.assign(block->memory.data, block->memory.data + block->memory.size);
        bool cancelled = false;
        *confirmed = SetupByUser(error, &cancelled, DialogPlacement::OverOwner);
        if (!*confirmed) {
            // Setup may have put another handle in the record as well as changed the bytes, so
            // both are put back. The size test keeps the copy within the block.
            host_->RecordFields().paramsHandle = handle;
            HostBlock* block = host_->ParamsBlock();
            if (block && block->memory.size == kept.size() && !kept.empty())
                memcpy(block->memory.data, kept.data(), kept.size());
        }
        // Cancel counts as success with *confirmed false, although *error then holds the cancel
        // text. Only a setup that failed otherwise returns false.
        return *confirmed || cancelled;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    *confirmed = false;
    *error = NoMemory();
    return false;
}

int64_t RenderSession::HoldPeriod() const
{
    HostBlock* block = host_ ? host_->ParamsBlock() : nullptr;
    if (!description_ || !block)
        return 0;
    return description_->holdPeriod(block->memory.data);
}

void RenderSession::SetAbandon(const std::atomic<bool>* flag)
{
    abandon_ = flag;
    if (host_)
        host_->SetAbandon(flag);
}

bool RenderSession::SourceFrame(int32_t n, Image* out, std::string* error)
{
    try {
        cache_->Rendering(n);
        const Image* frame = cache_->Get(n, error);
        if (!frame)
            return false;
        *out = *frame;
        return true;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    *error = NoMemory();
    return false;
}

std::vector<Setting> RenderSession::BlockSettings() const
{
    std::vector<Setting> settings;
    HostBlock* block = host_ ? host_->ParamsBlock() : nullptr;
    if (!description_ || !block)
        return settings;
    // Values are written as plain unsigned decimals, whereas DescribeFilter words them through
    // ParamText.
    for (uint32_t i = 0; i < description_->fieldCount; ++i)
        settings.push_back(Setting{description_->fields[i].param.name,
                                   Printf("%lu", (unsigned long)ReadParam(block->memory.data, description_->fields[i].param))});
    return settings;
}
