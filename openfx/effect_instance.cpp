#include "effect_instance.h"

#include <string.h>

#include <new>

#include "ofx_suites.h"

EffectInstance* NewEffectInstance(const FilterDescription& description, OfxImageEffectHandle effect)
{
    EffectInstance* instance = new (std::nothrow) EffectInstance;
    if (!instance) {
        LogLine(effect, description.displayName, "no memory for an instance");
        return nullptr;
    }
    instance->description = &description;
    instance->effect = effect;
    OfxParamSetHandle params = nullptr;
    bool found = gSuites.effect->clipGetHandle(effect, kOfxImageEffectSimpleSourceClipName, &instance->source,
                                               nullptr) == kOfxStatOK &&
                 gSuites.effect->clipGetHandle(effect, kOfxImageEffectOutputClipName, &instance->output, nullptr) ==
                     kOfxStatOK &&
                 gSuites.effect->getParamSet(effect, &params) == kOfxStatOK;
    for (uint32_t i = 0; found && i < description.fieldCount; ++i)
        found = gSuites.parameter->paramGetHandle(params, description.fields[i].param.name, &instance->params[i],
                                                  nullptr) == kOfxStatOK;
    if (!found) {
        LogLine(effect, description.displayName, "the host's instance lacks a clip or a parameter it was given");
        delete instance;
        return nullptr;
    }
    return instance;
}

void DeleteEffectInstance(EffectInstance* instance)
{
    if (!instance)
        return;
    for (RenderSlot& slot : instance->idleSlots) {
        DeleteFrameRenderer(slot.renderer);
        DeleteFrameStore(slot.store);
    }
    delete instance;
}

void BlockAt(const EffectInstance& instance, double time, uint8_t* block)
{
    const FilterDescription& description = *instance.description;
    memset(block, 0, description.blockSize);
    for (uint32_t i = 0; i < description.fieldCount; ++i) {
        const ParamField& field = description.fields[i].param;
        int value = int(field.defaultValue);
        gSuites.parameter->paramGetValueAtTime(instance.params[i], time, &value);
        WriteParam(block, field, ClampParam(value < 0 ? 0 : uint32_t(value), field));
    }
}

// The store's line goes to the host's log.
static void StoreLine(void* context, const char* text)
{
    EffectInstance* instance = static_cast<EffectInstance*>(context);
    LogLine(instance->effect, instance->description->displayName, "%s", text);
}

bool TakeSlot(EffectInstance* instance, const ImageFormat& format, RenderSlot* slot)
{
    {
        std::lock_guard<std::mutex> guard(instance->slotLock);
        if (!instance->idleSlots.empty()) {
            *slot = instance->idleSlots.back();
            instance->idleSlots.pop_back();
        } else {
            *slot = RenderSlot{};
        }
    }
    if (!slot->store) {
        // The host fetches every frame a rendering reads and lends it: the
        // store keeps none of its own.
        slot->store = NewFrameStore(*instance->description, kPullStore, StoreLog{StoreLine, instance});
        slot->renderer = slot->store ? NewFrameRenderer() : nullptr;
        if (!slot->renderer) {
            DeleteFrameStore(slot->store);
            *slot = RenderSlot{};
            LogLine(instance->effect, instance->description->displayName, "no memory for a renderer");
            return false;
        }
        SetStoreReach(slot->store, FrameReach{0, 1}, 0);
    }
    if (!slot->configured || !SameFormat(slot->format, format)) {
        ConfigureStore(slot->store, format);
        slot->format = format;
        slot->configured = true;
    }
    return true;
}

void GiveBackSlot(EffectInstance* instance, const RenderSlot& slot)
{
    std::lock_guard<std::mutex> guard(instance->slotLock);
    try {
        instance->idleSlots.push_back(slot);
        return;
    } catch (const std::bad_alloc&) {
    }
    DeleteFrameRenderer(slot.renderer);
    DeleteFrameStore(slot.store);
}
