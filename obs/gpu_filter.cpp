#include "gpu_filter.h"

#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <mutex>
#include <new>
#include <string>

#include "../api/filter_names.h"
#include "../native/render_plan.h"
#include "filter_settings.h"
#include "live_clock.h"
#include "obs_texts.h"
#include "texture_ring.h"

// What the earlier pictures may take of video memory unless
// NAME_VIDEO_MEMORY_MB says otherwise (at 1080p, 128 pictures).
enum : uint64_t { kDefaultVideoMemoryMb = 1024 };
// Earlier pictures trail_mix.effect lays over the picture in one pass:
// with the picture so far, the 8 textures libobs binds at once.
enum { kStepsAPass = GS_MAX_TEXTURES - 1 };

struct GpuFilter {
    const FilterDescription* description;
    obs_source_t* context;

    std::mutex settingsLock;  // update runs on the UI thread, video_render on the graphics thread
    SettingsBlock settings;

    gs_effect_t* mix;
    gs_eparam_t* mixImage;
    gs_eparam_t* mixOver[kStepsAPass];
    gs_eparam_t* mixLevels[2];

    uint32_t width, height;
    uint64_t budgetBytes;
    uint64_t wanted;  // slots the reach asks for; ring.count is what the budget gives
    RingSlots ring;
    gs_texrender_t* slots[kMostSlots];
    gs_texrender_t* sums[2];  // the picture so far, drawn from one into the other

    LiveClock clock;
    uint64_t toldShort;  // the slots wanted when the budget's line was last told

    // What the properties show, written on the graphics thread.
    std::atomic<uint64_t> shownHeld, shownWanted, shownPictureBytes;
};

// LINDQVAR_VIDEO_MEMORY_MB: spelt from the display name, as the store's variable is.
static std::string BudgetVariable(const FilterDescription& description)
{
    std::string variable = NamesOf(description).plugin;
    for (char& c : variable)
        c = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    return variable + "_VIDEO_MEMORY_MB";
}

static uint64_t BudgetBytes(const FilterDescription& description)
{
    std::string variable = BudgetVariable(description);
    uint64_t megabytes = kDefaultVideoMemoryMb;
    if (const char* text = getenv(variable.c_str())) {
        char* end = nullptr;
        unsigned long long value = strtoull(text, &end, 10);
        if (end != text && *end == '\0' && value <= 1048576)
            megabytes = value;
        else
            blog(LOG_WARNING, "[%s] %s=%s is not a number of megabytes (0 to 1048576): %llu MB it is",
                 description.displayName, variable.c_str(), text, (unsigned long long)megabytes);
    }
    return megabytes << 20;
}

static void ReleaseTextures(GpuFilter* filter, uint32_t from)
{
    for (uint32_t i = from; i < kMostSlots; ++i) {
        gs_texrender_destroy(filter->slots[i]);
        filter->slots[i] = nullptr;
    }
}

static void* Create(obs_data_t* settings, obs_source_t* context)
{
    const FilterDescription* description = static_cast<const FilterDescription*>(obs_source_get_type_data(context));
    GpuFilter* filter = new (std::nothrow) GpuFilter{};  // no exception into libobs
    if (!filter) {
        blog(LOG_ERROR, "[%s] not enough memory to start the filter", description->displayName);
        return nullptr;
    }
    filter->description = description;
    filter->context = context;
    filter->settings = BlockOfSettings(*description, settings);
    filter->budgetBytes = BudgetBytes(*description);

    char* path = obs_module_file("trail_mix.effect");
    obs_enter_graphics();
    char* errors = nullptr;
    filter->mix = path ? gs_effect_create_from_file(path, &errors) : nullptr;
    if (filter->mix) {
        filter->mixImage = gs_effect_get_param_by_name(filter->mix, "image");
        for (int i = 0; i < kStepsAPass; ++i)
            filter->mixOver[i] = gs_effect_get_param_by_name(filter->mix, ("over" + std::to_string(i)).c_str());
        for (int i = 0; i < 2; ++i)
            filter->mixLevels[i] = gs_effect_get_param_by_name(filter->mix, ("levels" + std::to_string(i)).c_str());
        filter->sums[0] = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
        filter->sums[1] = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
    }
    obs_leave_graphics();
    if (!filter->mix) {
        blog(LOG_ERROR, "[%s] cannot load %s: %s", description->displayName, path ? path : "trail_mix.effect",
             errors ? errors : "the file is missing");
        bfree(errors);
        bfree(path);
        delete filter;
        return nullptr;
    }
    bfree(path);
    return filter;
}

static void Destroy(void* data)
{
    GpuFilter* filter = static_cast<GpuFilter*>(data);
    obs_enter_graphics();
    ReleaseTextures(filter, 0);
    gs_texrender_destroy(filter->sums[0]);
    gs_texrender_destroy(filter->sums[1]);
    gs_effect_destroy(filter->mix);
    obs_leave_graphics();
    delete filter;
}

static void Update(void* data, obs_data_t* settings)
{
    GpuFilter* filter = static_cast<GpuFilter*>(data);
    SettingsBlock block = BlockOfSettings(*filter->description, settings);
    std::lock_guard<std::mutex> hold(filter->settingsLock);
    filter->settings = block;
}

static uint64_t PictureBytes(const GpuFilter* filter) { return uint64_t(filter->width) * filter->height * 4; }

// The ring as the reach asks and the budget holds, at least the current picture.
static void SizeRing(GpuFilter* filter, const FrameReach& reach)
{
    uint64_t wanted = SlotsWanted(reach), held = filter->budgetBytes / PictureBytes(filter);
    uint64_t count = wanted < held ? wanted : held;
    if (count > kMostSlots)
        count = kMostSlots;
    if (count < 1)
        count = 1;
    if (count != filter->ring.count) {
        for (uint32_t i = filter->ring.count; i < count; ++i)
            filter->ring.positions[i] = kNoPosition;
        ReleaseTextures(filter, uint32_t(count));
        filter->ring.count = uint32_t(count);
    }
    if (count < wanted && filter->toldShort != wanted)
        blog(LOG_WARNING,
             "[%s] the settings keep %llu pictures (%llu MB of video memory at %ux%u) but the budget of %llu MB "
             "holds %llu; the furthest steps are left out (%s sets the budget)",
             filter->description->displayName, (unsigned long long)wanted,
             (unsigned long long)((wanted * PictureBytes(filter)) >> 20), filter->width, filter->height,
             (unsigned long long)(filter->budgetBytes >> 20), (unsigned long long)count, BudgetVariable(*filter->description).c_str());
    filter->toldShort = count < wanted ? wanted : 0;
    filter->wanted = wanted;
    filter->shownHeld = count;
    filter->shownWanted = wanted;
    filter->shownPictureBytes = PictureBytes(filter);
}

// The source's picture, as it stands before this filter, into a texture.
static bool Capture(GpuFilter* filter, gs_texrender_t* into)
{
    obs_source_t* target = obs_filter_get_target(filter->context);
    obs_source_t* parent = obs_filter_get_parent(filter->context);
    gs_texrender_reset(into);
    gs_blend_state_push();
    gs_blend_function(GS_BLEND_ONE, GS_BLEND_ZERO);
    bool captured = gs_texrender_begin(into, filter->width, filter->height);
    if (captured) {
        uint32_t flags = obs_source_get_output_flags(target);
        struct vec4 clear;
        vec4_zero(&clear);
        gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
        gs_ortho(0.0f, float(filter->width), 0.0f, float(filter->height), -100.0f, 100.0f);
        // The parent itself draws by its default path; a filter before this
        // one, or a source that draws itself, through its own render.
        if (target == parent && !(flags & (OBS_SOURCE_CUSTOM_DRAW | OBS_SOURCE_ASYNC)))
            obs_source_default_render(target);
        else
            obs_source_video_render(target);
        gs_texrender_end(into);
    }
    gs_blend_state_pop();
    return captured;
}

static void DrawPicture(gs_texture_t* texture, uint32_t width, uint32_t height)
{
    gs_effect_t* effect = obs_get_base_effect(OBS_EFFECT_DEFAULT);
    gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), texture);
    while (gs_effect_loop(effect, "Draw"))
        gs_draw_sprite(texture, 0, width, height);
}

static gs_texture_t* PictureAt(GpuFilter* filter, int64_t position)
{
    int32_t slot = SlotFor(filter->ring, position);
    return slot >= 0 ? gs_texrender_get_texture(filter->slots[slot]) : nullptr;
}

// One pass of the mix: up to kStepsAPass pictures over sum, drawn into the
// render target bound now.
static void DrawMixPass(GpuFilter* filter, gs_texture_t* sum, gs_texture_t* const* over, const float* levels,
                        uint32_t count)
{
    gs_effect_set_texture(filter->mixImage, sum);
    float passLevels[8] = {};
    for (uint32_t i = 0; i < kStepsAPass; ++i) {
        gs_effect_set_texture(filter->mixOver[i], i < count ? over[i] : sum);  // unused: at level 0
        passLevels[i] = i < count ? levels[i] : 0.0f;
    }
    for (int i = 0; i < 2; ++i) {
        struct vec4 four;
        vec4_set(&four, passLevels[4 * i], passLevels[4 * i + 1], passLevels[4 * i + 2], passLevels[4 * i + 3]);
        gs_effect_set_vec4(filter->mixLevels[i], &four);
    }
    while (gs_effect_loop(filter->mix, "Draw"))
        gs_draw_sprite(sum, 0, filter->width, filter->height);
}

// The plan's pictures laid over its base in turn, kStepsAPass a pass: each
// pass but the last drawn from the sum so far into the other sum, the last
// (or the base alone) straight into the filter's output.
static void DrawPlan(GpuFilter* filter, const RenderPlan& plan)
{
    gs_texture_t* sum = PictureAt(filter, plan.base);
    if (!sum)
        sum = PictureAt(filter, plan.position);
    if (!sum)
        return;
    gs_texture_t* over[kMostPlanSteps];
    float levels[kMostPlanSteps];
    uint32_t count = 0;
    for (uint32_t i = 0; i < plan.stepCount; ++i) {
        over[count] = PictureAt(filter, plan.steps[i].position);
        if (over[count])  // else before the history's start, or beyond the budget
            levels[count++] = float(plan.steps[i].level) / 256.0f;
    }
    if (count == 0) {
        DrawPicture(sum, filter->width, filter->height);
        return;
    }
    uint32_t done = 0, next = 0;
    for (; count - done > kStepsAPass; done += kStepsAPass, next ^= 1) {
        gs_texrender_t* into = filter->sums[next];
        gs_texrender_reset(into);
        if (!gs_texrender_begin(into, filter->width, filter->height))
            return;
        gs_blend_state_push();
        gs_blend_function(GS_BLEND_ONE, GS_BLEND_ZERO);
        gs_ortho(0.0f, float(filter->width), 0.0f, float(filter->height), -100.0f, 100.0f);
        DrawMixPass(filter, sum, over + done, levels + done, kStepsAPass);
        gs_blend_state_pop();
        gs_texrender_end(into);
        sum = gs_texrender_get_texture(into);
    }
    DrawMixPass(filter, sum, over + done, levels + done, count - done);
}

static void VideoRender(void* data, gs_effect_t*)
{
    GpuFilter* filter = static_cast<GpuFilter*>(data);
    obs_source_t* target = obs_filter_get_target(filter->context);
    uint32_t width = target ? obs_source_get_base_width(target) : 0;
    uint32_t height = target ? obs_source_get_base_height(target) : 0;
    if (!width || !height) {
        obs_source_skip_video_filter(filter->context);
        return;
    }
    if (width != filter->width || height != filter->height) {
        ReleaseTextures(filter, 0);
        filter->ring.count = 0;
        filter->width = width;
        filter->height = height;
        filter->clock = LiveClock{};
        filter->toldShort = 0;
    }
    SettingsBlock block;
    {
        std::lock_guard<std::mutex> hold(filter->settingsLock);
        block = filter->settings;
    }
    FrameReach reach = ReachOf(*filter->description, block.fields);
    SizeRing(filter, reach);

    LiveFrame live = NextFrame(&filter->clock, obs_get_video_frame_time());
    if (live.arrival == kNewHistory)
        EmptyRing(&filter->ring);
    // The same output frame drawn again (a second view of the source) has
    // its picture captured already.
    int32_t same = SlotFor(filter->ring, live.position);
    if (live.arrival != kSameFrame || same < 0 || filter->ring.positions[same] != live.position) {
        int32_t slot = SlotToFill(filter->ring, reach, live.position);
        if (!filter->slots[slot])
            filter->slots[slot] = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
        filter->ring.positions[slot] = kNoPosition;
        if (!filter->slots[slot] || !Capture(filter, filter->slots[slot])) {
            obs_source_skip_video_filter(filter->context);
            return;
        }
        filter->ring.positions[slot] = live.position;
    }

    static thread_local RenderPlan plan;  // 4 KB; the graphics thread's alone
    PlanFrame(*filter->description, block.fields, live.position, false, &plan);
    DrawPlan(filter, plan);
}

static uint32_t Width(void* data)
{
    GpuFilter* filter = static_cast<GpuFilter*>(data);
    obs_source_t* target = obs_filter_get_target(filter->context);
    return target ? obs_source_get_base_width(target) : 0;
}

static uint32_t Height(void* data)
{
    GpuFilter* filter = static_cast<GpuFilter*>(data);
    obs_source_t* target = obs_filter_get_target(filter->context);
    return target ? obs_source_get_base_height(target) : 0;
}

static const char* Name(void* typeData)
{
    return obs_module_text(GpuNameKey(*static_cast<const FilterDescription*>(typeData)).c_str());
}

static void Defaults(void* typeData, obs_data_t* settings)
{
    DefaultSettings(*static_cast<const FilterDescription*>(typeData), settings);
}

// The sliders, and what the earlier pictures take of video memory now.
static obs_properties_t* Properties(void* data, void* typeData)
{
    obs_properties_t* properties = SettingsProperties(*static_cast<const FilterDescription*>(typeData));
    if (GpuFilter* filter = static_cast<GpuFilter*>(data)) {
        char text[256];
        uint64_t held = filter->shownHeld, bytes = (held + 2) * filter->shownPictureBytes;
        snprintf(text, sizeof text, "%s: %llu / %llu, %llu MB / %llu MB", obs_module_text(VIDEO_MEMORY_KEY),
                 (unsigned long long)held, (unsigned long long)filter->shownWanted, (unsigned long long)(bytes >> 20),
                 (unsigned long long)(filter->budgetBytes >> 20));
        obs_properties_add_text(properties, "video_memory", text, OBS_TEXT_INFO);
    }
    return properties;
}

obs_source_info GpuFilterInfo(const FilterDescription& filter, const char* id)
{
    obs_source_info info{};
    info.id = id;
    info.type = OBS_SOURCE_TYPE_FILTER;
    info.output_flags = OBS_SOURCE_VIDEO;
    info.type_data = const_cast<FilterDescription*>(&filter);
    info.get_name = Name;
    info.create = Create;
    info.destroy = Destroy;
    info.update = Update;
    info.get_defaults2 = Defaults;
    info.get_properties2 = Properties;
    info.video_render = VideoRender;
    info.get_width = Width;
    info.get_height = Height;
    return info;
}
