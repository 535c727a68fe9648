// The bundle's two exports and each plug-in's main entry: one switch on the
// action, handing off to the describe and render rooms. Every filter the
// registry lists is one plug-in of the bundle. No exception leaves here.
#include <string.h>

#include <new>
#include <string>

#include "ofxImageEffect.h"

#include "../registry/filter_registry.h"
#include "effect_instance.h"
#include "frame_render_action.h"
#include "ofx_describe.h"
#include "ofx_suites.h"

static EffectInstance* InstanceOf(OfxImageEffectHandle effect)
{
    OfxPropertySetHandle props = nullptr;
    void* data = nullptr;
    if (gSuites.effect->getPropertySet(effect, &props) != kOfxStatOK ||
        gSuites.property->propGetPointer(props, kOfxPropInstanceData, 0, &data) != kOfxStatOK)
        return nullptr;
    return static_cast<EffectInstance*>(data);
}

static OfxStatus CreateInstance(const FilterDescription& description, OfxImageEffectHandle effect)
{
    EffectInstance* instance = NewEffectInstance(description, effect);
    OfxPropertySetHandle props = nullptr;
    if (!instance || gSuites.effect->getPropertySet(effect, &props) != kOfxStatOK) {
        DeleteEffectInstance(instance);
        return kOfxStatFailed;
    }
    gSuites.property->propSetPointer(props, kOfxPropInstanceData, 0, instance);
    return kOfxStatOK;
}

static OfxStatus DestroyInstance(OfxImageEffectHandle effect)
{
    DeleteEffectInstance(InstanceOf(effect));
    OfxPropertySetHandle props = nullptr;
    if (gSuites.effect->getPropertySet(effect, &props) == kOfxStatOK)
        gSuites.property->propSetPointer(props, kOfxPropInstanceData, 0, nullptr);
    return kOfxStatOK;
}

// Earlier frames change the picture whatever the parameters do.
static OfxStatus ClipPreferences(OfxPropertySetHandle outArgs)
{
    gSuites.property->propSetInt(outArgs, kOfxImageEffectFrameVarying, 0, 1);
    return kOfxStatOK;
}

static OfxStatus Dispatch(const FilterDescription& description, const char* action, const void* handle,
                          OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs)
{
    OfxImageEffectHandle effect = static_cast<OfxImageEffectHandle>(const_cast<void*>(handle));
    if (strcmp(action, kOfxActionLoad) == 0)
        return gSuites.property && gSuites.parameter && gSuites.effect ? kOfxStatOK : kOfxStatErrMissingHostFeature;
    if (strcmp(action, kOfxActionUnload) == 0)
        return kOfxStatOK;
    if (strcmp(action, kOfxActionDescribe) == 0)
        return DescribeEffect(description, effect);
    if (strcmp(action, kOfxImageEffectActionDescribeInContext) == 0)
        return DescribeInContext(description, effect, inArgs);
    if (strcmp(action, kOfxActionCreateInstance) == 0)
        return CreateInstance(description, effect);
    if (strcmp(action, kOfxActionDestroyInstance) == 0)
        return DestroyInstance(effect);
    if (strcmp(action, kOfxImageEffectActionGetClipPreferences) == 0)
        return ClipPreferences(outArgs);
    EffectInstance* instance = nullptr;
    if (strcmp(action, kOfxImageEffectActionGetFramesNeeded) == 0 ||
        strcmp(action, kOfxImageEffectActionRender) == 0) {
        instance = InstanceOf(effect);
        if (!instance)
            return kOfxStatErrBadHandle;
    }
    if (strcmp(action, kOfxImageEffectActionGetFramesNeeded) == 0)
        return GetFramesNeeded(instance, inArgs, outArgs);
    if (strcmp(action, kOfxImageEffectActionRender) == 0)
        return RenderAction(instance, inArgs);
    return kOfxStatReplyDefault;
}

// The bundle holds one plug-in for each filter of the registry, up to
// kMostPlugins; each plug-in's entry knows its filter by its place.
enum { kMostPlugins = 8 };

template <size_t Index>
static OfxStatus MainEntry(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                           OfxPropertySetHandle outArgs)
{
    try {
        return Dispatch(*kFilters[Index], action, handle, inArgs, outArgs);
    } catch (const std::bad_alloc&) {
        return kOfxStatErrMemory;
    } catch (...) {
        LogLine(nullptr, kFilters[Index]->displayName, "an unexpected fault in %s", action);
        return kOfxStatErrUnknown;
    }
}

static void SetHost(OfxHost* host) { FetchSuites(host); }

template <size_t... Index>
struct PluginTable {
    static constexpr OfxPluginEntryPoint* entries[sizeof...(Index)] = {MainEntry<Index>...};
};
static constexpr OfxPluginEntryPoint* const* kEntries = PluginTable<0, 1, 2, 3, 4, 5, 6, 7>::entries;

static int PluginCount() { return int(kFilterCount < size_t(kMostPlugins) ? kFilterCount : size_t(kMostPlugins)); }

// Made once, on the first call, whichever thread makes it.
struct Plugins {
    std::string identifiers[kMostPlugins];
    OfxPlugin plugins[kMostPlugins];
    Plugins()
    {
        for (int i = 0; i < PluginCount(); ++i) {
            identifiers[i] = PluginIdentifier(*kFilters[i]);
            plugins[i] = OfxPlugin{kOfxImageEffectPluginApi,
                                   1,
                                   identifiers[i].c_str(),
                                   unsigned(PluginVersionMajor()),
                                   unsigned(PluginVersionMinor()),
                                   SetHost,
                                   kEntries[i]};
        }
    }
};

#pragma GCC visibility push(default)
extern "C" {

OfxExport int OfxGetNumberOfPlugins(void) { return PluginCount(); }

OfxExport OfxPlugin* OfxGetPlugin(int nth)
{
    if (nth < 0 || nth >= PluginCount())
        return nullptr;
    try {
        static Plugins table;
        return &table.plugins[nth];
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
}
#pragma GCC visibility pop
