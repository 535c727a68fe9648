// An OpenFX host of our own over the association's host-side library
// (HostSupport): it loads a bundle from a plug-in folder as an editor does,
// makes a filter instance, keys its parameters, serves a clip of frames at a
// depth, scale and field order, renders windows of frames from any thread,
// and writes down what the plug-in asked: the frames it said it needs, the
// images it fetched and whether it released each.
#pragma once

#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ofxCore.h"
#include "ofxImageEffect.h"

// The clip the host serves: 8-bit RGBA frames, rows top down, handed to the
// plug-in at the session's depth (16-bit as v * 257, float as v / 255) and
// scale (every 1/scale-th pixel).
struct HostClip {
    uint32_t width = 0, height = 0;
    std::vector<std::vector<uint8_t>> frames;
    double start = 0;           // the time of frame 0
    double rate = 25;           // the clip's frames a second; the output runs at 25
    std::string fieldOrder = kOfxImageFieldNone;
    std::string depth = kOfxBitDepthByte;
    double scale = 1;
    bool looped = false;        // frames past the last start again from the first, for ever
    double missingTime = -1e9;  // a time at which the host has no image to give
    std::string wrongDepthAt;   // "" or a time's text: that image comes at another depth
};

// A parameter's keys: from each time on, its value (held until the next key).
using ParamKeys = std::map<std::string, std::map<double, int>>;

struct RenderRecord {
    std::vector<double> asked;  // the source times clipGetImage was asked, in order
    OfxStatus status = kOfxStatOK;
};

struct HostCounts {
    long made;      // images handed to the plug-in
    long released;  // released by it
};

class OfxTestSession;

// Null, with *error set, when the bundle or the identifier cannot be loaded.
std::unique_ptr<OfxTestSession> OpenSession(const std::string& pluginPath, const std::string& identifier,
                                            const HostClip& clip, const ParamKeys& keys, std::string* error);

class OfxTestSession {
public:
    virtual ~OfxTestSession() = default;
    // The output's size at the session's scale.
    virtual uint32_t Width() const = 0;
    virtual uint32_t Height() const = 0;
    // Renders the window (pixels, bottom-up as OpenFX counts them) of the
    // frame at time, or one of its fields, into out (the output's size and
    // depth, rows top down); out keeps what lies outside the window.
    virtual RenderRecord Render(double time, const char* field, const OfxRectI& window, std::vector<uint8_t>* out) = 0;
    // The frames needed action: the source times, in the order answered.
    virtual std::vector<double> FramesNeeded(double time) = 0;
    virtual HostCounts Counts() const = 0;
    // What the plug-in said through the message suite.
    virtual std::vector<std::string> Messages() const = 0;
    // A property of the plug-in's descriptor, or of one of its parameters.
    virtual std::string EffectString(const char* property, int index = 0) const = 0;
    virtual int EffectInt(const char* property, int index = 0) const = 0;
    virtual std::vector<std::string> ParamNames() const = 0;
    virtual int ParamInt(const std::string& param, const char* property) const = 0;
    virtual std::string ParamString(const std::string& param, const char* property) const = 0;
    virtual int PluginVersion(int which) const = 0;
};

// Bytes of a sample at the depth.
size_t DepthBytes(const std::string& depth);
