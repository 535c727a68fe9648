// A frei0r host of our own, the same source on Linux (dlopen) and Windows
// (LoadLibrary), so that a plug-in built for each can be run over the same
// frames and their results compared:
//
//   frei0r_host PLUGIN WIDTH HEIGHT FRAMES [NAME=VALUE]...
//
// It loads the plug-in, prints what the plug-in tells a host (name, colour
// model, each parameter's name and type), sets the named parameters, feeds it
// FRAMES frames made from their numbers, 1/25 s apart, and prints one line a
// frame: its number and a 64-bit FNV-1a hash of the frame rendered. Then it
// ends the instance and unloads the plug-in.

#include <frei0r.h>

#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

struct Plugin {
    void* library = nullptr;
    int (*init)() = nullptr;
    void (*deinit)() = nullptr;
    void (*getPluginInfo)(f0r_plugin_info_t*) = nullptr;
    void (*getParamInfo)(f0r_param_info_t*, int) = nullptr;
    f0r_instance_t (*construct)(unsigned int, unsigned int) = nullptr;
    void (*destruct)(f0r_instance_t) = nullptr;
    void (*setParamValue)(f0r_instance_t, f0r_param_t, int) = nullptr;
    void (*update)(f0r_instance_t, double, const uint32_t*, uint32_t*) = nullptr;
};

static void Fail(const std::string& message)
{
    fprintf(stderr, "frei0r_host: %s\n", message.c_str());
    exit(1);
}

static void* OpenLibrary(const char* path)
{
#ifdef _WIN32
    return reinterpret_cast<void*>(LoadLibraryA(path));
#else
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
#endif
}

static void* FindFunction(void* library, const char* name)
{
#ifdef _WIN32
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
#else
    return dlsym(library, name);
#endif
}

static void CloseLibrary(void* library)
{
#ifdef _WIN32
    FreeLibrary(static_cast<HMODULE>(library));
#else
    dlclose(library);
#endif
}

template <typename Function>
static void Bind(const Plugin& plugin, const char* path, const char* name, Function* function)
{
    void* address = FindFunction(plugin.library, name);
    if (!address)
        Fail(std::string(path) + " has no " + name + "; is it a frei0r plug-in?");
    *function = reinterpret_cast<Function>(address);
}

static Plugin Load(const char* path)
{
    Plugin plugin;
    plugin.library = OpenLibrary(path);
    if (!plugin.library)
        Fail(std::string("cannot load ") + path + "; check the path and that it is built for this system");
    Bind(plugin, path, "f0r_init", &plugin.init);
    Bind(plugin, path, "f0r_deinit", &plugin.deinit);
    Bind(plugin, path, "f0r_get_plugin_info", &plugin.getPluginInfo);
    Bind(plugin, path, "f0r_get_param_info", &plugin.getParamInfo);
    Bind(plugin, path, "f0r_construct", &plugin.construct);
    Bind(plugin, path, "f0r_destruct", &plugin.destruct);
    Bind(plugin, path, "f0r_set_param_value", &plugin.setParamValue);
    Bind(plugin, path, "f0r_update", &plugin.update);
    return plugin;
}

static unsigned ReadCount(const char* text, const char* what, unsigned most)
{
    char* end = nullptr;
    unsigned long value = strtoul(text, &end, 10);
    if (end == text || *end || value < 1 || value > most)
        Fail(std::string(what) + " must be a whole number from 1 to " + std::to_string(most) + ", not \"" + text +
             "\"");
    return unsigned(value);
}

// Every byte of a frame, alpha included, from the frame's number and the
// pixel's place: the same on both sides, different from frame to frame.
static void MakeFrame(std::vector<uint32_t>* frame, unsigned number)
{
    uint32_t state = 0x9e3779b9u ^ (number * 0x85ebca6bu);
    for (uint32_t& pixel : *frame) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        pixel = state;
    }
}

static uint64_t Fnv1a(const std::vector<uint32_t>& frame)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(frame.data());
    for (size_t i = 0; i < frame.size() * 4; ++i)
        hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    return hash;
}

int main(int argc, char** argv)
{
    if (argc < 5)
        Fail("usage: frei0r_host PLUGIN WIDTH HEIGHT FRAMES [NAME=VALUE]...");
    const char* path = argv[1];
    unsigned width = ReadCount(argv[2], "WIDTH", 16384);
    unsigned height = ReadCount(argv[3], "HEIGHT", 16384);
    unsigned frames = ReadCount(argv[4], "FRAMES", 100000);

    Plugin plugin = Load(path);
    if (!plugin.init())
        Fail(std::string(path) + ": f0r_init failed");
    f0r_plugin_info_t info{};
    plugin.getPluginInfo(&info);
    if (info.plugin_type != F0R_PLUGIN_TYPE_FILTER)
        Fail(std::string(path) + " is not a frei0r filter");
    printf("plugin %s, colour model %d, %d parameters\n", info.name, info.color_model, info.num_params);
    std::vector<std::string> names;
    for (int i = 0; i < info.num_params; ++i) {
        f0r_param_info_t param{};
        plugin.getParamInfo(&param, i);
        printf("parameter %d %s, type %d\n", i, param.name, param.type);
        names.push_back(param.name);
    }

    f0r_instance_t instance = plugin.construct(width, height);
    if (!instance)
        Fail(std::string(path) + ": f0r_construct gave no instance at " + argv[2] + "x" + argv[3]);
    for (int i = 5; i < argc; ++i) {
        const char* equals = strchr(argv[i], '=');
        char* end = nullptr;
        double value = equals ? strtod(equals + 1, &end) : 0;
        if (!equals || end == equals + 1 || *end)
            Fail(std::string("\"") + argv[i] + "\" is not NAME=NUMBER");
        std::string name(argv[i], size_t(equals - argv[i]));
        size_t index = 0;
        while (index < names.size() && names[index] != name)
            ++index;
        if (index == names.size())
            Fail(std::string(info.name) + " has no parameter \"" + name + "\"");
        plugin.setParamValue(instance, &value, int(index));
    }

    std::vector<uint32_t> input(size_t(width) * height);
    std::vector<uint32_t> output(input.size());
    for (unsigned number = 0; number < frames; ++number) {
        MakeFrame(&input, number);
        plugin.update(instance, number / 25.0, input.data(), output.data());
        printf("frame %u %016" PRIx64 "\n", number, Fnv1a(output));
    }
    plugin.destruct(instance);
    plugin.deinit();
    CloseLibrary(plugin.library);  // as an editor does when it is done: the helpers must be gone by now
    return 0;
}
