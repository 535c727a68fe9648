#include "ofx_describe.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "../api/filter_names.h"
#include "../descriptions/description_text.h"
#include "../plugin/plugin_texts.h"
#include "../plugin/version_number.h"
#include "ofx_suites.h"


int PluginVersionMajor() { return kVersionMajor; }
int PluginVersionMinor() { return kVersionMinor; }

std::string PluginIdentifier(const FilterDescription& description)
{
    std::string maker;
    for (const char* c = MAKER_NAME; *c; ++c)
        maker += *c >= 'A' && *c <= 'Z' ? char(*c - 'A' + 'a') : *c;
    return "com." + maker + "." + NamesOf(description).plugin;
}

// "Lindqvar 残像 / Trail", as the editors' effect lists show it.
static std::string EffectLabel(const FilterDescription& description)
{
    return std::string(description.displayName) + " " + description.titles.nameJa + " / " +
           description.titles.nameEn;
}

OfxStatus DescribeEffect(const FilterDescription& description, OfxImageEffectHandle effect)
{
    const OfxPropertySuiteV1& p = *gSuites.property;
    OfxPropertySetHandle props;
    if (gSuites.effect->getPropertySet(effect, &props) != kOfxStatOK)
        return kOfxStatErrUnknown;
    std::string label = EffectLabel(description);
    std::string words = std::string(description.titles.descriptionEn) + "\n" + description.titles.descriptionJa;
    p.propSetString(props, kOfxPropLabel, 0, label.c_str());
    p.propSetString(props, kOfxPropShortLabel, 0, description.displayName);
    p.propSetString(props, kOfxPropLongLabel, 0, label.c_str());
    p.propSetString(props, kOfxPropPluginDescription, 0, words.c_str());
    p.propSetString(props, kOfxImageEffectPluginPropGrouping, 0, MAKER_NAME);
    p.propSetInt(props, kOfxPropVersion, 0, PluginVersionMajor());
    p.propSetInt(props, kOfxPropVersion, 1, PluginVersionMinor());
    char versionLabel[16];
    snprintf(versionLabel, sizeof versionLabel, "%d.%d", PluginVersionMajor(), PluginVersionMinor());
    p.propSetString(props, kOfxPropVersionLabel, 0, versionLabel);

    p.propSetString(props, kOfxImageEffectPropSupportedContexts, 0, kOfxImageEffectContextFilter);
    p.propSetString(props, kOfxImageEffectPropSupportedPixelDepths, 0, kOfxBitDepthByte);
    p.propSetString(props, kOfxImageEffectPropSupportedPixelDepths, 1, kOfxBitDepthShort);
    p.propSetString(props, kOfxImageEffectPropSupportedPixelDepths, 2, kOfxBitDepthFloat);
    // Every pixel of the output is a mix of the same pixel of earlier frames:
    // any window, any scale, and each field on its own.
    p.propSetInt(props, kOfxImageEffectPropSupportsTiles, 0, 1);
    p.propSetInt(props, kOfxImageEffectPropSupportsMultiResolution, 0, 1);
    p.propSetInt(props, kOfxImageEffectPropTemporalClipAccess, 0, 1);
    p.propSetInt(props, kOfxImageEffectPropSupportsMultipleClipDepths, 0, 0);
    p.propSetInt(props, kOfxImageEffectPropSupportsMultipleClipPARs, 0, 0);
    p.propSetInt(props, kOfxImageEffectPluginPropFieldRenderTwiceAlways, 0, 1);
    p.propSetInt(props, kOfxImageEffectPluginPropSingleInstance, 0, 0);
    // Renderings share nothing but the instance's list of idle renderers,
    // which a lock guards; each spreads its own rows over its own threads.
    p.propSetString(props, kOfxImageEffectPluginRenderThreadSafety, 0, kOfxImageEffectRenderFullySafe);
    p.propSetInt(props, kOfxImageEffectPluginPropHostFrameThreading, 0, 0);
    return kOfxStatOK;
}

static OfxStatus DefineClip(OfxImageEffectHandle effect, const char* name, bool temporal)
{
    const OfxPropertySuiteV1& p = *gSuites.property;
    OfxPropertySetHandle props;
    if (gSuites.effect->clipDefine(effect, name, &props) != kOfxStatOK)
        return kOfxStatErrUnknown;
    p.propSetString(props, kOfxImageEffectPropSupportedComponents, 0, kOfxImageComponentRGBA);
    p.propSetInt(props, kOfxImageEffectPropSupportsTiles, 0, 1);
    if (temporal) {
        p.propSetInt(props, kOfxImageEffectPropTemporalClipAccess, 0, 1);
        // Both fields as they lie in the frame: a field is then every other
        // row of the frames the .prm's field passes read whole.
        p.propSetString(props, kOfxImageClipPropFieldExtraction, 0, kOfxImageFieldBoth);
    }
    return kOfxStatOK;
}

OfxStatus DescribeInContext(const FilterDescription& description, OfxImageEffectHandle effect, OfxPropertySetHandle)
{
    if (DefineClip(effect, kOfxImageEffectSimpleSourceClipName, true) != kOfxStatOK ||
        DefineClip(effect, kOfxImageEffectOutputClipName, false) != kOfxStatOK)
        return kOfxStatErrUnknown;
    const OfxPropertySuiteV1& p = *gSuites.property;
    OfxParamSetHandle params;
    if (gSuites.effect->getParamSet(effect, &params) != kOfxStatOK)
        return kOfxStatErrUnknown;
    for (uint32_t i = 0; i < description.fieldCount; ++i) {
        const FieldDescription& field = description.fields[i];
        OfxPropertySetHandle props;
        if (gSuites.parameter->paramDefine(params, kOfxParamTypeInteger, field.param.name, &props) != kOfxStatOK)
            return kOfxStatErrUnknown;
        std::string label = std::string(field.labelJa) + " / " + FieldWords(field.param.name);
        char hint[256];
        snprintf(hint, sizeof hint, "%s, %u to %u %s (default %u)", field.help, field.param.minimum,
                 field.param.maximum, field.unit, field.param.defaultValue);
        p.propSetString(props, kOfxPropLabel, 0, label.c_str());
        p.propSetString(props, kOfxParamPropHint, 0, hint);
        p.propSetInt(props, kOfxParamPropDefault, 0, int(field.param.defaultValue));
        p.propSetInt(props, kOfxParamPropMin, 0, int(field.param.minimum));
        p.propSetInt(props, kOfxParamPropMax, 0, int(field.param.maximum));
        p.propSetInt(props, kOfxParamPropDisplayMin, 0, int(field.param.minimum));
        p.propSetInt(props, kOfxParamPropDisplayMax, 0, int(field.param.maximum));
        p.propSetInt(props, kOfxParamPropAnimates, 0, 1);
    }
    return kOfxStatOK;
}
