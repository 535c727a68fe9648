#include "ofx_suites.h"

#include <stdarg.h>
#include <stdio.h>

OfxSuites gSuites;

bool FetchSuites(OfxHost* host)
{
    gSuites = OfxSuites{};
    if (!host || !host->fetchSuite)
        return false;
    gSuites.host = host;
    gSuites.property = static_cast<const OfxPropertySuiteV1*>(host->fetchSuite(host->host, kOfxPropertySuite, 1));
    gSuites.parameter = static_cast<const OfxParameterSuiteV1*>(host->fetchSuite(host->host, kOfxParameterSuite, 1));
    gSuites.effect = static_cast<const OfxImageEffectSuiteV1*>(host->fetchSuite(host->host, kOfxImageEffectSuite, 1));
    gSuites.message = static_cast<const OfxMessageSuiteV1*>(host->fetchSuite(host->host, kOfxMessageSuite, 1));
    return gSuites.property && gSuites.parameter && gSuites.effect;
}

void LogLine(OfxImageEffectHandle effect, const char* filterName, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    int length = snprintf(text, sizeof text, "%s: ", filterName);
    if (length > 0 && size_t(length) < sizeof text)
        vsnprintf(text + length, sizeof text - size_t(length), format, args);
    va_end(args);
    // The message suite's text is a format of its own: the line goes in as %s.
    if (effect && gSuites.message && gSuites.message->message(effect, kOfxMessageLog, nullptr, "%s", text) == kOfxStatOK)
        return;
    fprintf(stderr, "%s\n", text);
}
