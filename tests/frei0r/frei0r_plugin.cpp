/*
 * Loads plug-in libraries on first request and keeps them open for the rest of the process, so
 * that tests share one set of function pointers. RenderClip drives these pointers through an
 * instance's whole life, on frames such as NoiseClip makes and times such as EvenTimes makes. The
 * two scoped classes swap process-wide state, descriptor 2 and the environment, and put it back on
 * destruction, so nested uses must end in reverse order.
 */
#include "frei0r_plugin.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>

#include <gtest/gtest.h>

// A missing symbol fails the test but does not stop the load, so one run names each function that
// is not found.
template <typename T>
static void Find(void* library, const char* name, T* function)
{
    *function = reinterpret_cast<T>(dlsym(library, name));
    if (!*function)
        ADD_FAILURE() << name << " is not exported";
}

const Frei0rPlugin& Plugin(const std::string& name)
{
    // A map's elements stay put as others are added, so returned references remain valid. Nothing
    // locks it: load a plug-in on one thread before several ask for it.
    static std::map<std::string, Frei0rPlugin> loaded;
    auto found = loaded.find(name);
    if (found != loaded.end())
        return found->second;
    Frei0rPlugin& plugin = loaded[name];
    std::string path = std::string(PLUGIN_DIR) + "/" + name + ".so";
    plugin.library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!plugin.library) {
        ADD_FAILURE() << dlerror();
        abort();
    }
    Find(plugin.library, "f0r_init", &plugin.init);
    Find(plugin.library, "f0r_deinit", &plugin.deinit);
    Find(plugin.library, "f0r_get_plugin_info", &plugin.getPluginInfo);
    Find(plugin.library, "f0r_get_param_info", &plugin.getParamInfo);
    Find(plugin.library, "f0r_construct", &plugin.construct);
    Find(plugin.library, "f0r_destruct", &plugin.destruct);
    Find(plugin.library, "f0r_set_param_value", &plugin.setParamValue);
    Find(plugin.library, "f0r_get_param_value", &plugin.getParamValue);
    Find(plugin.library, "f0r_update", &plugin.update);
    if (plugin.init() != 1)
        ADD_FAILURE() << name << ": f0r_init failed";
    return plugin;
}

std::vector<Frame> NoiseClip(unsigned w, unsigned h, int frames, uint32_t seed)
{
    std::vector<Frame> clip(frames, Frame(size_t(w) * h));
    // Xorshift never leaves zero, so the + 1 gives seed 0 a start of 1.
    uint32_t state = seed * 2654435761u + 1;
    for (Frame& frame : clip)
        for (uint32_t& pixel : frame) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            pixel = state;
        }
    return clip;
}

std::vector<Frame> RenderClip(const Frei0rPlugin& plugin, unsigned w, unsigned h, const std::vector<Frame>& clip,
                              const std::vector<double>& times, const std::vector<ParamSetting>& settings)
{
    f0r_instance_t instance = plugin.construct(w, h);
    EXPECT_NE(instance, nullptr);
    for (ParamSetting setting : settings)
        plugin.setParamValue(instance, &setting.value, setting.index);
    std::vector<Frame> out;
    for (size_t i = 0; i < times.size(); ++i) {
        // Filled beforehand, so that pixels the plug-in leaves unwritten show up as a known
        // pattern.
        out.emplace_back(size_t(w) * h, 0xA5A5A5A5u);
        plugin.update(instance, times[i], clip[i].data(), out.back().data());
    }
    plugin.destruct(instance);
    return out;
}

std::vector<double> EvenTimes(int frames, double step)
{
    std::vector<double> times;
    for (int i = 0; i < frames; ++i)
        times.push_back(i * step);
    return times;
}

StderrCapture::StderrCapture()
{
    fflush(stderr);
    char path[] = "/tmp/frei0r-stderr-XXXXXX";
    file_ = mkstemp(path);
    // The name goes at once; the open descriptor keeps the file until it is closed.
    unlink(path);
    saved_ = dup(2);
    dup2(file_, 2);
}

StderrCapture::~StderrCapture()
{
    // Buffered text must reach the file before descriptor 2 points back.
    fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    close(file_);
}

std::string StderrCapture::Text()
{
    fflush(stderr);
    std::string text;
    char buffer[4096];
    for (off_t at = 0;;) {
        // pread leaves alone the file position shared with descriptor 2, where the next write
        // lands.
        ssize_t got = pread(file_, buffer, sizeof buffer, at);
        if (got <= 0)
            break;
        text.append(buffer, size_t(got));
        at += got;
    }
    return text;
}

ScopedVariable::ScopedVariable(const char* name, const char* value) : name_(name)
{
    const char* old = getenv(name);
    had_ = old != nullptr;
    // Copied, since the setenv or unsetenv below may invalidate the text getenv points to.
    if (had_)
        old_ = old;
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedVariable::~ScopedVariable()
{
    if (had_)
        setenv(name_.c_str(), old_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}
