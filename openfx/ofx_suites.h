// The host's suites, fetched once when the host hands itself over
// (OfxPlugin::setHost): the only state the bundle keeps beside its instances.
#pragma once

#include "ofxCore.h"
#include "ofxImageEffect.h"
#include "ofxMessage.h"
#include "ofxParam.h"
#include "ofxProperty.h"

struct OfxSuites {
    OfxHost* host;
    const OfxPropertySuiteV1* property;
    const OfxParameterSuiteV1* parameter;
    const OfxImageEffectSuiteV1* effect;
    const OfxMessageSuiteV1* message;  // may be null: then lines go to stderr
};

extern OfxSuites gSuites;

// Fetches the suites; false when the host lacks one the bundle cannot do
// without (the message suite is optional).
bool FetchSuites(OfxHost* host);

// One line in the host's log, naming the filter (printf-style); on stderr
// without an instance to say it of.
void LogLine(OfxImageEffectHandle effect, const char* filterName, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
