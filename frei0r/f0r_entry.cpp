// The frei0r functions of a native plug-in: the host's calls, handed to the
// plug-in's filter. No exception leaves them.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

extern "C" {
#include <frei0r.h>
}

#include "../api/filter_names.h"
#include "../native/frame_reach.h"
#include "../native/frame_render.h"
#include "../native/push_history.h"
#include "../plugin/plugin_texts.h"
#include "../plugin/version_number.h"
#include "frame_clock.h"
#include "param_values.h"


// The filter this plug-in file serves, as its registry entry chose
// (plugin_description.cpp.in, written for each).
extern const FilterDescription& pluginDescription;

static const FilterDescription& description = pluginDescription;

// The plug-in's own name, made once.
static const char* PluginName()
{
    static const FilterNames names = NamesOf(description);
    return names.plugin;
}

// Each field's explanation: what it does, its range and unit, its default,
// and how frei0r's [0, 1] maps onto it. Made once.
static const std::vector<std::string>& Explanations()
{
    static const std::vector<std::string> explanations = [] {
        std::vector<std::string> texts;
        for (uint32_t i = 0; i < description.fieldCount; ++i) {
            const ParamField& field = description.fields[i].param;
            const FieldDescription& words = description.fields[i];
            char text[256];
            snprintf(text, sizeof text, "%s, %u to %u %s (default %u); given as %s / %u", words.help,
                     field.minimum, field.maximum, words.unit, field.defaultValue, words.unit, field.maximum);
            texts.push_back(text);
        }
        return texts;
    }();
    return explanations;
}

// The instance frei0r holds: the block, each value as frei0r set it, the
// clock that tells from frei0r's times how each frame arrives, and the
// core's store and renderer. frei0r fixes the size at construction and the
// format (packed 8-bit BGRA) for every plug-in: the store is configured once.
struct Frei0rInstance {
    uint32_t width, height;
    uint32_t block[kMaxBlockFields];
    double valuesSet[kMaxBlockFields];
    FrameClock clock;
    PushHistory history;
    FrameStore* store;
    FrameRenderer* renderer;
};

static void DeleteInstance(Frei0rInstance* instance)
{
    DeleteFrameRenderer(instance->renderer);
    DeleteFrameStore(instance->store);
    delete instance;
}

static Frei0rInstance* InstanceOf(f0r_instance_t instance) { return static_cast<Frei0rInstance*>(instance); }

// Everything else is hidden; these are what the exports map lets out.
#pragma GCC visibility push(default)
extern "C" {

int f0r_init(void)
{
    try {
        PluginName();
        Explanations();
        return 1;
    } catch (...) {
        return 0;
    }
}

void f0r_deinit(void) {}

void f0r_get_plugin_info(f0r_plugin_info_t* info)
{
    info->name = PluginName();
    info->author = MAKER_NAME;
    info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
    info->color_model = F0R_COLOR_MODEL_BGRA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = kVersionMajor;
    info->minor_version = kVersionMinor;
    info->num_params = int(description.fieldCount);
    info->explanation = description.titles.descriptionEn;
}

void f0r_get_param_info(f0r_param_info_t* info, int index)
{
    if (index < 0 || uint32_t(index) >= description.fieldCount)
        return;
    info->name = description.fields[index].param.name;
    info->type = F0R_PARAM_DOUBLE;
    try {
        info->explanation = Explanations()[index].c_str();
    } catch (...) {
        info->explanation = description.fields[index].help;
    }
}

f0r_instance_t f0r_construct(unsigned int width, unsigned int height)
{
    ImageFormat format = PackedFormat(width, height, 4, kSampleU8);
    if (const char* fault = FormatFault(format)) {
        fprintf(stderr, "%s: frames of %ux%u cannot be rendered (%s)\n", PluginName(), width, height, fault);
        return nullptr;
    }
    Frei0rInstance* instance = new (std::nothrow) Frei0rInstance{width, height, {}, {}, {}, {}, nullptr, nullptr};
    if (instance) {
        instance->store = NewFrameStore(description, kPushStore, StoreLog{});
        instance->renderer = NewFrameRenderer();
    }
    if (!instance || !instance->store || !instance->renderer) {
        if (instance)
            DeleteInstance(instance);
        fprintf(stderr, "%s: not enough memory to start\n", PluginName());
        return nullptr;
    }
    ConfigureStore(instance->store, format);
    for (uint32_t i = 0; i < description.fieldCount; ++i) {
        const ParamField& field = description.fields[i].param;
        WriteParam(instance->block, field, field.defaultValue);
        instance->valuesSet[i] = ParamValueOf(field.defaultValue, field);
    }
    return instance;
}

void f0r_destruct(f0r_instance_t instance)
{
    if (!instance)
        return;
    DeleteInstance(InstanceOf(instance));
}

void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int index)
{
    if (!instance || !param || index < 0 || uint32_t(index) >= description.fieldCount)
        return;
    double value = *static_cast<const double*>(param);
    InstanceOf(instance)->valuesSet[index] = value;
    const ParamField& field = description.fields[index].param;
    WriteParam(InstanceOf(instance)->block, field, FieldValueOf(value, field));
}

void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int index)
{
    if (!instance || !param || index < 0 || uint32_t(index) >= description.fieldCount)
        return;
    *static_cast<double*>(param) = ValueToReport(InstanceOf(instance)->valuesSet[index], description.fields[index].param);
}

void f0r_update(f0r_instance_t instance, double time, const uint32_t* inframe, uint32_t* outframe)
{
    if (!instance || !inframe || !outframe)
        return;
    Frei0rInstance* filter = InstanceOf(instance);
    FrameArrival arrival = ClockArrival(&filter->clock, time);
    int64_t position = PlaceArrival(&filter->history, filter->store, arrival);
    SetStoreReach(filter->store, ReachOf(description, filter->block), 0);
    intptr_t rowBytes = intptr_t(filter->width) * 4;
    RenderRequest request{};
    request.block = filter->block;
    request.position = position;
    request.current = OnePlane(reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(inframe)), rowBytes);
    request.out = OnePlane(reinterpret_cast<uint8_t*>(outframe), rowBytes);
    RenderPosition(filter->renderer, filter->store, request);
}

void f0r_update2(f0r_instance_t instance, double time, const uint32_t* inframe1, const uint32_t*,
                 const uint32_t*, uint32_t* outframe)
{
    f0r_update(instance, time, inframe1, outframe);
}

}  // extern "C"
#pragma GCC visibility pop
