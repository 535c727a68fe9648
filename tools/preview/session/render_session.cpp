#include "render_session.h"

#include <stdint.h>
#include <string.h>

#include "crash_report.h"
#include "parallel_rows.h"
#include "text.h"

TimeBase TimeBaseFor(const FrameRate& rate, bool fields)
{
    if (!fields)
        return TimeBase{rate.timeScale, rate.frameDuration, false};
    if (rate.frameDuration % 2 == 0)
        return TimeBase{rate.timeScale, rate.frameDuration / 2, true};
    return TimeBase{rate.timeScale * 2, rate.frameDuration, true};
}

RenderSession::~RenderSession()
{
    host_.reset();
    if (library_.module)
        FreeLibrary(library_.module);
}

bool RenderSession::Open(FrameSource& source, const PreviewOptions& options, std::string* error, bool* cancelled)
{
    *cancelled = false;
    source_ = &source;
    timeBase_ = TimeBaseFor(options.rate, options.fields);
    if (!LoadFilter(options.filterPath, &library_, error))
        return false;
    layout_ = FindFilterLayout(library_.matchName);
    if (!options.settings.empty() && !layout_) {
        *error = library_.name + ": its parameter block is not known, so --set cannot name its values";
        return false;
    }
    if (layout_ && !CheckSettings(options.settings, *layout_, error))
        return false;

    size_t cacheBytes = options.cacheMegabytes ? size_t(options.cacheMegabytes) << 20 : kDefaultCacheBytes;
    cache_.reset(new FrameCache(source, cacheBytes, options.cacheMegabytes ? cacheBytes : cacheLimit_));
    host_.reset(new PreviewHost(*cache_, source.Width(), source.Height(), timeBase_));
    if (!host_->Ready()) {
        *error = Printf("not enough memory for frames of %dx%d", int(source.Width()), int(source.Height()));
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
    if (!outcome.dialogOpened && !options.dialog)
        warnings_.push_back(DisplayAvailable()
                                ? "the filter's settings dialog did not open; rendering with the block as setup made it"
                                : "no display: setup ran without its dialog; the filter's defaults are used");
    else if (outcome.confirmedByTimeout)
        warnings_.push_back("the settings dialog did not close on OK; the preview closed it");
    else if (outcome.dialogOpened && outcome.result != 0)
        warnings_.push_back(Printf("setup returned %d after its dialog was confirmed with OK", outcome.result));
    if (layout_)
        ApplySettings(options.settings, *layout_, host_->ParamsBlock()->memory.data, &warnings_);
    return true;
}

bool RenderSession::SetupByUser(std::string* error, bool* cancelled, DialogPlacement placement)
{
    SetCrashContext("running the filter's setup with its dialog");
    SetupOutcome outcome = RunSetup(library_, host_->Record(), false, placement);
    host_->CheckAfterCall("setup");
    if (!CheckBlock(error))
        return false;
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
    if (layout_ && block->memory.size < layout_->blockSize) {
        *error = Printf("%s: setup made a parameter block of %u bytes, not the %u its values need",
                        library_.name.c_str(), unsigned(block->memory.size), unsigned(layout_->blockSize));
        return false;
    }
    return true;
}

int32_t RenderSession::ReachFrames() const
{
    HostBlock* block = host_ ? host_->ParamsBlock() : nullptr;
    if (!layout_ || !block)
        return -1;
    int64_t reach = layout_->reachFrames(block->memory.data);
    return reach < INT32_MAX ? int32_t(reach) : -1;
}

std::string RenderSession::DescribeFilter() const
{
    std::string text = library_.name;
    HostBlock* block = host_ ? host_->ParamsBlock() : nullptr;
    if (!layout_ || !block)
        return text;
    for (uint32_t i = 0; i < layout_->fieldCount; ++i)
        text += Printf("%s %s %s", i ? "," : ":", layout_->fields[i].name,
                       ParamText(ReadParam(block->memory.data, layout_->fields[i])).c_str());
    return text;
}

bool RenderSession::Execute(int32_t time, std::string* error)
{
    host_->PrepareFrame(time);
    library_.xFilter(SelectorExecute, host_->Record());
    host_->CheckAfterCall("execute");
    if (!host_->Failure().empty()) {
        *error = host_->Failure();
        return false;
    }
    return true;
}

bool RenderSession::RenderFrame(int32_t n, Image* out, std::string* error)
{
    out->Reshape(source_->Width(), source_->Height());
    HostBuffer& dest = host_->Dest();
    int passes = timeBase_.fields ? 2 : 1;
    for (int field = 0; field < passes; ++field) {
        SetCrashContext(Printf(timeBase_.fields ? "rendering frame %ld, field %d" : "rendering frame %ld",
                               long(n), field + 1));
        if (!Execute((n * passes + field) * timeBase_.frameDuration, error))
            return false;
        // Under field rendering each pass gives its own rows: even rows first.
        size_t rowBytes = size_t(out->width) * 4;
        ForRowBands((out->height - field + passes - 1) / passes, rowBytes, [&](int64_t first, int64_t last) {
            for (int64_t i = first; i < last; ++i) {
                int32_t y = int32_t(field + i * passes);
                memcpy(out->Row(y), dest.Row(y), rowBytes);
            }
        });
    }
    return true;
}

std::vector<std::string> RenderSession::Warnings() const
{
    std::vector<std::string> all = warnings_;
    // More than a tenth of the frames decoded again: the cache could not keep what the filter reached back over.
    if (cache_ && cache_->Redecodes() > 0 && cache_->Redecodes() * 10 >= size_t(FrameCount() > 0 ? FrameCount() : 1)) {
        size_t frameBytes = size_t(source_->Width()) * size_t(source_->Height()) * 4;
        size_t wanted = ((size_t(cache_->Reach()) + 2) * frameBytes + (1 << 20) - 1) >> 20;
        all.push_back(Printf("input frames were decoded %lu times over: the filter reaches back %s, which the "
                             "cache of %lu MB could not keep; --cache %lu would",
                             (unsigned long)cache_->Redecodes(),
                             CountOf(cache_->Reach(), "frame").c_str(), (unsigned long)(cache_->Budget() >> 20),
                             (unsigned long)(wanted < size_t(kMinCacheMegabytes) ? size_t(kMinCacheMegabytes) : wanted)));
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
    HostHandle handle = host_->RecordFields().paramsHandle;
    std::vector<uint8_t> kept;
    if (HostBlock* block = host_->ParamsBlock())
        kept.assign(block->memory.data, block->memory.data + block->memory.size);
    bool cancelled = false;
    *confirmed = SetupByUser(error, &cancelled, DialogPlacement::OverOwner);
    if (!*confirmed) {
        host_->RecordFields().paramsHandle = handle;
        HostBlock* block = host_->ParamsBlock();
        if (block && block->memory.size == kept.size() && !kept.empty())
            memcpy(block->memory.data, kept.data(), kept.size());
    }
    return *confirmed || cancelled;
}

int64_t RenderSession::HoldPeriod() const
{
    HostBlock* block = host_ ? host_->ParamsBlock() : nullptr;
    if (!layout_ || !block)
        return 0;
    return layout_->holdPeriod(block->memory.data);
}

bool RenderSession::SourceFrame(int32_t n, Image* out, std::string* error)
{
    const Image* frame = cache_->Get(n, error);
    if (!frame)
        return false;
    *out = *frame;
    return true;
}

std::vector<Setting> RenderSession::BlockSettings() const
{
    std::vector<Setting> settings;
    HostBlock* block = host_ ? host_->ParamsBlock() : nullptr;
    if (!layout_ || !block)
        return settings;
    for (uint32_t i = 0; i < layout_->fieldCount; ++i)
        settings.push_back(Setting{layout_->fields[i].name,
                                   Printf("%lu", (unsigned long)ReadParam(block->memory.data, layout_->fields[i]))});
    return settings;
}
