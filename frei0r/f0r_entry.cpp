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
#include "../native/native_filter.h"
#include "../plugin/plugin_texts.h"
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

// The filter this plug-in file serves, defined once in each.
extern const NativeFilter& pluginFilter;

static const FilterLayout& layout = *pluginFilter.layout;

// The plug-in's own name, made once.
static const char* PluginName()
{
    static const NativeNames names = NamesOf(layout);
    return names.plugin;
}

// Each field's explanation: what it does, its range and unit, its default,
// and how frei0r's [0, 1] maps onto it. Made once.
static const std::vector<std::string>& Explanations()
{
    static const std::vector<std::string> explanations = [] {
        std::vector<std::string> texts;
        for (uint32_t i = 0; i < layout.fieldCount; ++i) {
            const ParamField& field = layout.fields[i];
            const FieldHelp& words = layout.help[i];
            char text[256];
            snprintf(text, sizeof text, "%s, %u to %u %s (default %u); given as %s / %u", words.help,
                     field.minimum, field.maximum, words.unit, field.defaultValue, words.unit, field.maximum);
            texts.push_back(text);
        }
        return texts;
    }();
    return explanations;
}

// The instance frei0r holds: the core's, and each value as frei0r set it.
struct Frei0rInstance {
    FilterInstance* core;
    double valuesSet[kMaxBlockFields];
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
    info->num_params = int(layout.fieldCount);
    info->explanation = pluginFilter.texts->descriptionEn;
}

void f0r_get_param_info(f0r_param_info_t* info, int index)
{
    if (index < 0 || uint32_t(index) >= layout.fieldCount)
        return;
    info->name = layout.fields[index].name;
    info->type = F0R_PARAM_DOUBLE;
    try {
        info->explanation = Explanations()[index].c_str();
    } catch (...) {
        info->explanation = layout.help[index].help;
    }
}

f0r_instance_t f0r_construct(unsigned int width, unsigned int height)
{
    try {
        FilterInstance* core = NewFilterInstance(pluginFilter, width, height);
        if (!core)
            return nullptr;
        Frei0rInstance* instance = new Frei0rInstance{core, {}};
        for (uint32_t i = 0; i < layout.fieldCount; ++i)
            instance->valuesSet[i] = ParamValueOf(layout.fields[i].defaultValue, layout.fields[i]);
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
    if (!instance || !param || index < 0 || uint32_t(index) >= layout.fieldCount)
        return;
    double value = *static_cast<const double*>(param);
    InstanceOf(instance)->valuesSet[index] = value;
    SetFieldValue(InstanceOf(instance)->core, uint32_t(index), FieldValueOf(value, layout.fields[index]));
}

void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int index)
{
    if (!instance || !param || index < 0 || uint32_t(index) >= layout.fieldCount)
        return;
    *static_cast<double*>(param) = ValueToReport(InstanceOf(instance)->valuesSet[index], layout.fields[index]);
}

void f0r_update(f0r_instance_t instance, double time, const uint32_t* inframe, uint32_t* outframe)
{
    if (!instance || !inframe || !outframe)
        return;
    UpdateFrame(InstanceOf(instance)->core, time, reinterpret_cast<const uint8_t*>(inframe),
                reinterpret_cast<uint8_t*>(outframe));
}

void f0r_update2(f0r_instance_t instance, double time, const uint32_t* inframe1, const uint32_t*,
                 const uint32_t*, uint32_t* outframe)
{
    f0r_update(instance, time, inframe1, outframe);
}

}  // extern "C"
#pragma GCC visibility pop
