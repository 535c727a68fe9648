// The frei0r functions of a native plug-in: the host's calls, handed to the
// plug-in's filter. No exception leaves them.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

extern "C" {
#include <frei0r.h>
}

#include "../native/filter_instance.h"
#include "../api/filter_names.h"
#include "../plugin/plugin_texts.h"
#include "frame_clock.h"
#include "param_values.h"

// The version block's "1, 1, 0, 0" gives the plug-in's version 1.1.
static constexpr int VersionNumber(const char* text, int which)
{
    int number = 0;
    for (; *text; ++text) {
        if (*text == ',') {
            if (which-- == 0)
                return number;
            number = 0;
        } else if (*text >= '0' && *text <= '9') {
            number = number * 10 + (*text - '0');
        }
    }
    return which == 0 ? number : 0;
}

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

// The instance frei0r holds: the core's, each value as frei0r set it, and
// the clock that tells from frei0r's times how each frame arrives.
struct Frei0rInstance {
    FilterInstance* core;
    double valuesSet[kMaxBlockFields];
    FrameClock clock;
};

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
    info->major_version = VersionNumber(VERSION_TEXT, 0);
    info->minor_version = VersionNumber(VERSION_TEXT, 1);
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
    try {
        FilterInstance* core = NewFilterInstance(description, width, height);
        if (!core)
            return nullptr;
        Frei0rInstance* instance = new Frei0rInstance{core, {}, {}};
        for (uint32_t i = 0; i < description.fieldCount; ++i)
            instance->valuesSet[i] = ParamValueOf(description.fields[i].param.defaultValue, description.fields[i].param);
        return instance;
    } catch (...) {
        fprintf(stderr, "%s: not enough memory to start\n", PluginName());
        return nullptr;
    }
}

void f0r_destruct(f0r_instance_t instance)
{
    if (!instance)
        return;
    DeleteFilterInstance(InstanceOf(instance)->core);
    delete InstanceOf(instance);
}

void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int index)
{
    if (!instance || !param || index < 0 || uint32_t(index) >= description.fieldCount)
        return;
    double value = *static_cast<const double*>(param);
    InstanceOf(instance)->valuesSet[index] = value;
    SetFieldValue(InstanceOf(instance)->core, uint32_t(index), FieldValueOf(value, description.fields[index].param));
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
    FrameArrival arrival = ClockArrival(&InstanceOf(instance)->clock, time);
    const FilterInstance& core = *InstanceOf(instance)->core;
    uint8_t* in = reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(inframe));
    UpdateFrame(InstanceOf(instance)->core, arrival, PackedImage(in, core.width, core.height),
                PackedImage(reinterpret_cast<uint8_t*>(outframe), core.width, core.height));
}

void f0r_update2(f0r_instance_t instance, double time, const uint32_t* inframe1, const uint32_t*,
                 const uint32_t*, uint32_t* outframe)
{
    f0r_update(instance, time, inframe1, outframe);
}

}  // extern "C"
#pragma GCC visibility pop
