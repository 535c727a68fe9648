// A frei0r plug-in as a host loads it: the built .so opened with dlopen and
// its functions found by name, and a small clip fed through an instance.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

extern "C" {
#include <frei0r.h>
}

struct Frei0rPlugin {
    void* library = nullptr;
    int (*init)();
    void (*deinit)();
    void (*getPluginInfo)(f0r_plugin_info_t*);
    void (*getParamInfo)(f0r_param_info_t*, int);
    f0r_instance_t (*construct)(unsigned, unsigned);
    void (*destruct)(f0r_instance_t);
    void (*setParamValue)(f0r_instance_t, f0r_param_t, int);
    void (*getParamValue)(f0r_instance_t, f0r_param_t, int);
    void (*update)(f0r_instance_t, double, const uint32_t*, uint32_t*);
};

// The plug-in of that name from the build (lindqvar, oskeret); fails the test when missing.
const Frei0rPlugin& Plugin(const std::string& name);

typedef std::vector<uint32_t> Frame;

// Frames of w × h whose every byte differs from frame to frame and pixel to pixel.
std::vector<Frame> NoiseClip(unsigned w, unsigned h, int frames, uint32_t seed);

// A value per parameter index, in frei0r's [0, 1].
struct ParamSetting {
    int index;
    double value;
};

// Constructs an instance, sets the values, and renders the frames at the
// times given (the time of frame i is times[i]); destructs it afterwards.
std::vector<Frame> RenderClip(const Frei0rPlugin& plugin, unsigned w, unsigned h, const std::vector<Frame>& clip,
                              const std::vector<double>& times, const std::vector<ParamSetting>& settings);

// Times i × step for frames 0 .. frames - 1.
std::vector<double> EvenTimes(int frames, double step);

// Everything written to stderr while it lives.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    std::string Text();  // what was written so far

private:
    int saved_ = -1;
    int file_ = -1;
};

// Sets an environment variable while it lives.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value);
    ~ScopedVariable();

private:
    std::string name_;
    std::string old_;
    bool had_;
};
