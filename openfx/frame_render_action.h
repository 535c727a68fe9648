// The actions that read frames: which frames a time needs (frames needed),
// and the render itself, which fetches exactly those with clipGetImage and
// releases each on every path.
#pragma once

#include "ofxImageEffect.h"

#include "effect_instance.h"

OfxStatus GetFramesNeeded(EffectInstance* instance, OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs);
OfxStatus RenderAction(EffectInstance* instance, OfxPropertySetHandle inArgs);
