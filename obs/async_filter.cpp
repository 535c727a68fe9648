#include "async_filter.h"

#include <stdlib.h>

#include <mutex>
#include <new>

#include "../native/aligned_memory.h"
#include "../native/frame_render.h"
#include "../native/frame_store.h"
#include "filter_settings.h"
#include "frame_formats.h"
#include "live_clock.h"
#include "obs_texts.h"

struct AsyncFilter {
    const FilterDescription* description;
    obs_source_t* context;

    std::mutex settingsLock;  // update runs on the UI thread, filter_video on the graphics thread
    SettingsBlock settings;

    FrameStore* store;
    FrameRenderer* renderer;

    // Stated once per change of format or size.
    bool configured;
    enum video_format obsFormat;
    ImageFormat format;

    LiveClock clock;
    // A copy of the frame that came last when the store does not keep it (a
    // hold's frame between hold points): what positions skipped after it show.
    uint8_t* previous;
    bool previousValid;
    int64_t previousPosition;
    enum video_format toldFormat;
};

static void StoreLine(void* context, const char* text)
{
    AsyncFilter* filter = static_cast<AsyncFilter*>(context);
    blog(LOG_WARNING, "[%s] %s", filter->description->displayName, text);
}

static void* Create(obs_data_t* settings, obs_source_t* context)
{
    const FilterDescription* description = static_cast<const FilterDescription*>(obs_source_get_type_data(context));
    AsyncFilter* filter = new (std::nothrow) AsyncFilter{};  // no exception into libobs
    if (!filter) {
        blog(LOG_ERROR, "[%s] not enough memory to start the filter", description->displayName);
        return nullptr;
    }
    filter->description = description;
    filter->context = context;
    filter->toldFormat = VIDEO_FORMAT_NONE;
    filter->store = NewFrameStore(*description, kPushStore, StoreLog{StoreLine, filter});
    filter->renderer = filter->store ? NewFrameRenderer() : nullptr;
    if (!filter->renderer) {
        blog(LOG_ERROR, "[%s] not enough memory to start the filter", description->displayName);
        if (filter->store)
            DeleteFrameStore(filter->store);
        delete filter;
        return nullptr;
    }
    filter->settings = BlockOfSettings(*description, settings);
    return filter;
}

static void Destroy(void* data)
{
    AsyncFilter* filter = static_cast<AsyncFilter*>(data);
    DeleteFrameRenderer(filter->renderer);
    DeleteFrameStore(filter->store);
    FreeAligned(filter->previous);
    delete filter;
}

static void Update(void* data, obs_data_t* settings)
{
    AsyncFilter* filter = static_cast<AsyncFilter*>(data);
    SettingsBlock block = BlockOfSettings(*filter->description, settings);
    std::lock_guard<std::mutex> hold(filter->settingsLock);
    filter->settings = block;
}

static void Configure(AsyncFilter* filter, const obs_source_frame* frame, const ImageFormat& format)
{
    FreeAligned(filter->previous);
    filter->previous = nullptr;
    filter->previousValid = false;
    filter->configured = true;
    ConfigureStore(filter->store, format);
    filter->format = format;
    filter->obsFormat = frame->format;
    filter->clock = LiveClock{};
    blog(LOG_INFO, "[%s] frames of %ux%u in %s", filter->description->displayName, frame->width, frame->height,
         FormatName(frame->format));
}

// The positions the graphics thread skipped between from and to that later
// renderings can reach: each keeps the frame that came last, at from.
static void KeepSkipped(AsyncFilter* filter, const FrameReach& reach, int64_t from, int64_t to)
{
    StoredFrameHandle kept = HoldFrame(filter->store, from);
    if (!kept && !(filter->previousValid && filter->previousPosition == from))
        return;  // beyond the budget: left out as the frame itself is
    Image last = PackedImage(filter->format, kept ? kept->memory : filter->previous);
    int64_t first = from + 1;
    if (to - int64_t(reach.framesBack) > first)
        first = to - int64_t(reach.framesBack);
    for (int64_t position = first; position < to; ++position) {
        if (reach.holdPeriod > 1 && position % reach.holdPeriod != 0)
            continue;
        KeepFrame(filter->store, position, last);
    }
    if (kept)
        ReleaseFrame(filter->store, kept);
}

static obs_source_frame* FilterVideo(void* data, obs_source_frame* frame)
{
    AsyncFilter* filter = static_cast<AsyncFilter*>(data);
    ImageFormat format;
    if (!FormatOfFrame(frame->format, frame->width, frame->height, &format) || FormatFault(format)) {
        if (filter->toldFormat != frame->format)
            blog(LOG_WARNING, "[%s] frames in %s (%ux%u) pass unchanged: not a format the filter mixes",
                 filter->description->displayName, FormatName(frame->format), frame->width, frame->height);
        filter->toldFormat = frame->format;
        return frame;
    }
    if (!filter->configured || filter->obsFormat != frame->format || !SameFormat(format, filter->format))
        Configure(filter, frame, format);

    SettingsBlock block;
    {
        std::lock_guard<std::mutex> hold(filter->settingsLock);
        block = filter->settings;
    }
    FrameReach reach = ReachOf(*filter->description, block.fields);
    SetStoreReach(filter->store, reach, 0);

    int64_t last = filter->clock.lastPosition;
    LiveFrame live = NextFrame(&filter->clock, frame->timestamp);
    if (live.arrival == kNewHistory) {
        ForgetFrames(filter->store);
        filter->previousValid = false;
    } else if (live.position > last + 1 && reach.framesBack > 0) {
        KeepSkipped(filter, reach, last, live.position);
    }

    Image image = ImageOfFrame(format, frame->data, frame->linesize);
    // A trail's store keeps every frame it reaches, a hold's only its hold
    // points: the others are copied before the rendering writes over them.
    filter->previousValid = reach.holdPeriod > 1 && live.position % reach.holdPeriod != 0;
    if (filter->previousValid && !filter->previous) {
        filter->previous = static_cast<uint8_t*>(AllocateAligned(64, PackedFrameBytes(format)));
        filter->previousValid = filter->previous != nullptr;
    }
    if (filter->previousValid) {
        CopyImage(format, PackedImage(format, filter->previous), image);
        filter->previousPosition = live.position;
    }

    RenderRequest request{};
    request.block = block.fields;
    request.position = live.position;
    request.current = image;
    request.out = image;
    RenderPosition(filter->renderer, filter->store, request);
    return frame;
}

static const char* Name(void* typeData)
{
    const FilterDescription* description = static_cast<const FilterDescription*>(typeData);
    return obs_module_text(NameKey(*description).c_str());
}

static void Defaults(void* typeData, obs_data_t* settings)
{
    DefaultSettings(*static_cast<const FilterDescription*>(typeData), settings);
}

static obs_properties_t* Properties(void*, void* typeData)
{
    return SettingsProperties(*static_cast<const FilterDescription*>(typeData));
}

obs_source_info AsyncFilterInfo(const FilterDescription& filter, const char* id)
{
    obs_source_info info{};
    info.id = id;
    info.type = OBS_SOURCE_TYPE_FILTER;
    info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_ASYNC;
    info.type_data = const_cast<FilterDescription*>(&filter);
    info.get_name = Name;
    info.create = Create;
    info.destroy = Destroy;
    info.update = Update;
    info.get_defaults2 = Defaults;
    info.get_properties2 = Properties;
    info.filter_video = FilterVideo;
    return info;
}
