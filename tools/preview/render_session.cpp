/*
 * Opens a clip and a filter, has the filter set up its parameter block, then renders one frame at
 * a time by calling the filter with the host's record. Open must succeed before RenderFrame, since
 * it makes the host. Each call into the filter is followed by the host's check, and problems that
 * need not stop the run are gathered in warnings_.
 */
#include "render_session.h"

#include <string.h>

#include "crash_report.h"
#include "text.h"

// With fields, one step of the time base is half a frame. An even duration is halved, so 2997/100
// becomes 2997/50; an odd one would lose its remainder, so the scale is doubled instead:
// 30000/1001 becomes 60000/1001.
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
    // The host goes while the filter's code is still loaded; the module is freed last.
    host_.reset();
    if (library_.module)
        FreeLibrary(library_.module);
}

bool RenderSession::Open(const PreviewOptions& options, std::string* error, bool* cancelled)
{
    *cancelled = false;
    timeBase_ = TimeBaseFor(options.rate, options.fields);
    if (options.inputPattern.empty())
        clip_.OpenBuiltin(options.width, options.height, options.frames > 0 ? options.frames : 32, options.fields);
    else if (!clip_.OpenFiles(options.inputPattern, options.frames, error))
        return false;

    if (!LoadFilter(options.filterPath, &library_, error))
        return false;
    // No block exists yet, so its size is given as 0. A layout found this early lets wrong
    // settings be refused before setup runs.
    layout_ = FindBlockLayout(library_.stem, 0);
    if (layout_ && !CheckSettings(options.settings, *layout_, error))
        return false;

    cache_.reset(new FrameCache(clip_, size_t(options.cacheMegabytes) << 20));
    host_.reset(new PreviewHost(*cache_, clip_.FrameCount(), clip_.Width(), clip_.Height(), timeBase_));
    if (!host_->Ready()) {
        *error = Printf("not enough memory for frames of %dx%d", int(clip_.Width()), int(clip_.Height()));
        return false;
    }

    // Setup makes the block; the user sees the dialog only with --dialog, and
    // then with any --set values already in the block.
    bool userFirst = options.dialog && options.settings.empty();
    SetCrashContext("running the filter's setup");
    SetupOutcome outcome = RunSetup(library_, host_->Record(), !userFirst);
    host_->CheckAfterCall("setup");
    if (!CheckBlock(error))
        return false;
    // When the user has the dialog first, its outcome is judged further down, where a dialog that
    // failed to open is an error and not a warning.
    if (!userFirst) {
        if (!outcome.dialogOpened)
            warnings_.push_back("the filter's settings dialog did not open; rendering with the block as setup made it");
        else if (outcome.confirmedByTimeout)
            warnings_.push_back("the settings dialog did not close on OK; the preview closed it");
        else if (outcome.result != 0)
            warnings_.push_back(Printf("setup returned %d after its dialog was confirmed with OK", outcome.result));
    }
    HostBlock* block = host_->ParamsBlock();
    // A second try, now that setup has made the block and its size can help find the layout.
    if (!layout_)
        layout_ = FindBlockLayout(library_.stem, uint32_t(block->memory.size));
    if (!options.settings.empty()) {
        if (!layout_) {
            *error = library_.stem + ": its parameter block is not known, so --set cannot name its values";
            return false;
        }
        // Needed for a layout found only by the block's size, which the check before setup could
        // not use.
        if (!CheckSettings(options.settings, *layout_, error))
            return false;
        ApplySettings(options.settings, *layout_, block->memory.data, &warnings_);
    }
    if (options.dialog) {
        // Setup runs again to show the dialog over the values just applied. If the user already
        // had it, the first outcome still stands.
        if (!userFirst)
            outcome = RunSetup(library_, host_->Record(), false);
        host_->CheckAfterCall("setup");
        if (!CheckBlock(error))
            return false;
        if (!outcome.dialogOpened) {
            *error = library_.stem + ": its settings dialog could not be opened";
            return false;
        }
        // The caller can tell a cancelled dialog from a failure by *cancelled, though both return
        // false.
        if (outcome.result != 0) {
            *cancelled = true;
            *error = "the settings dialog was cancelled; nothing rendered";
            return false;
        }
    }
    return true;
}

// Values are read and written at the layout's places, so a block smaller than the layout would be
// overrun. Without a layout only the block's presence is checked.
bool RenderSession::CheckBlock(std::string* error)
{
    HostBlock* block = host_->ParamsBlock();
    if (!block) {
        *error = library_.stem + ": setup made no parameter block";
        return false;
    }
    if (layout_ && block->memory.size < layout_->size) {
        *error = Printf("%s: setup made a parameter block of %u bytes, not the %u its values need",
                        library_.stem.c_str(), unsigned(block->memory.size), unsigned(layout_->size));
        return false;
    }
    return true;
}

// Gives the filter's name and its current values, as in "name: first 5, second 3", or the name
// alone while the layout or the block is missing.
std::string RenderSession::DescribeFilter() const
{
    std::string text = library_.stem;
    HostBlock* block = host_ ? host_->ParamsBlock() : nullptr;
    if (!layout_ || !block)
        return text;
    for (uint32_t i = 0; i < layout_->fieldCount; ++i)
        text += Printf("%s %s %ld", i ? "," : ":", layout_->fields[i].name,
                       long(int32_t(ReadParam(block->memory.data, layout_->fields[i]))));
    return text;
}

// Failure is learned from the host after its check, not from the filter's call itself.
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
    out->Resize(clip_.Width(), clip_.Height());
    HostBuffer& dest = host_->Dest();
    int passes = timeBase_.fields ? 2 : 1;
    for (int field = 0; field < passes; ++field) {
        SetCrashContext(Printf(timeBase_.fields ? "rendering frame %ld, field %d" : "rendering frame %ld",
                               long(n), field + 1));
        // Time counts in steps of the time base: with fields and a duration of 1001, frame 3 is
        // rendered at 6006 and then 7007. Both passes use the same destination, so the rows of one
        // are copied out before the next begins.
        if (!Execute((n * passes + field) * timeBase_.frameDuration, error))
            return false;
        // Under field rendering each pass gives its own rows: even rows first.
        for (int32_t y = field; y < out->height; y += passes)
            memcpy(out->Row(y), dest.Row(y), size_t(out->width) * 4);
    }
    return true;
}

// The host's complaints are read at the time of the call, so asking after the last frame includes
// those made while rendering.
std::vector<std::string> RenderSession::Warnings() const
{
    std::vector<std::string> all = warnings_;
    if (host_)
        for (const std::string& complaint : host_->Complaints())
            all.push_back(complaint);
    return all;
}
