// The per-frame cost of the OpenFX bundle at 1080p, in 8 bits and in float,
// side by side with the frei0r plug-in's in one run (figures, not a test):
// each filter with its defaults, frames asked in order, through the test
// host (frames needed, then render; the host lends frames it made once, as
// a host's cache would) and through frei0r's update as ffmpeg calls it.
//
//   ofx_benchmark PLUGIN_PATH FREI0R_DIR [FRAMES]
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <random>

extern "C" {
#include <frei0r.h>
}

#include "ofx_test_host.h"

enum { kWidth = 1920, kHeight = 1080, kDistinctFrames = 20 };

static std::vector<std::vector<uint8_t>> Noise()
{
    std::mt19937 random(34);
    std::vector<std::vector<uint8_t>> frames(kDistinctFrames, std::vector<uint8_t>(size_t(kWidth) * kHeight * 4));
    for (auto& frame : frames)
        for (size_t i = 0; i < frame.size(); i += 4) {
            uint32_t v = random();
            frame[i] = uint8_t(v), frame[i + 1] = uint8_t(v >> 8), frame[i + 2] = uint8_t(v >> 16), frame[i + 3] = 255;
        }
    return frames;
}

static double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Milliseconds a frame through frei0r's update, frames in order.
static double Frei0rCost(const std::string& library, const std::vector<std::vector<uint8_t>>& frames, int count)
{
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        fprintf(stderr, "ofx_benchmark: %s\n", dlerror());
        exit(1);
    }
    auto init = reinterpret_cast<int (*)()>(dlsym(handle, "f0r_init"));
    auto construct = reinterpret_cast<f0r_instance_t (*)(unsigned, unsigned)>(dlsym(handle, "f0r_construct"));
    auto update = reinterpret_cast<void (*)(f0r_instance_t, double, const uint32_t*, uint32_t*)>(
        dlsym(handle, "f0r_update"));
    auto destruct = reinterpret_cast<void (*)(f0r_instance_t)>(dlsym(handle, "f0r_destruct"));
    init();
    f0r_instance_t instance = construct(kWidth, kHeight);
    std::vector<uint32_t> out(size_t(kWidth) * kHeight);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i)
        update(instance, i / 25.0, reinterpret_cast<const uint32_t*>(frames[size_t(i) % frames.size()].data()),
               out.data());
    double seconds = Seconds(start);
    destruct(instance);
    return seconds * 1000 / count;
}

// Milliseconds a frame through the bundle, frames in order; frames the host
// makes once are made before the clock starts.
static double OpenFxCost(const std::string& pluginPath, const std::string& identifier,
                         const std::vector<std::vector<uint8_t>>& frames, const char* depth, int count)
{
    HostClip clip;
    clip.width = kWidth;
    clip.height = kHeight;
    clip.frames = frames;
    clip.depth = depth;
    clip.looped = true;
    std::string error;
    std::unique_ptr<OfxTestSession> session = OpenSession(pluginPath, identifier, clip, {}, &error);
    if (!session) {
        fprintf(stderr, "ofx_benchmark: %s\n", error.c_str());
        exit(1);
    }
    OfxRectI window{0, 0, kWidth, kHeight};
    std::vector<uint8_t> out;
    for (int i = 0; i < kDistinctFrames; ++i)
        session->Render(i, kOfxImageFieldNone, window, &out);
    auto start = std::chrono::steady_clock::now();
    for (int i = kDistinctFrames; i < kDistinctFrames + count; ++i) {
        session->FramesNeeded(i);
        if (session->Render(i, kOfxImageFieldNone, window, &out).status != kOfxStatOK) {
            fprintf(stderr, "ofx_benchmark: %s failed to render frame %d\n", identifier.c_str(), i);
            exit(1);
        }
    }
    return Seconds(start) * 1000 / count;
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: ofx_benchmark PLUGIN_PATH FREI0R_DIR [FRAMES]\n");
        return 2;
    }
    int count = argc > 3 ? atoi(argv[3]) : 100;
    std::vector<std::vector<uint8_t>> frames = Noise();
    printf("OpenFX against frei0r, 1920x1080, defaults, %d frames in order (milliseconds a frame)\n", count);
    printf("%-10s %10s %12s %12s %12s %12s\n", "filter", "frei0r", "OpenFX 8-bit", "ratio", "OpenFX float", "ratio");
    for (const char* name : {"lindqvar", "oskeret"}) {
        double frei0r = Frei0rCost(std::string(argv[2]) + "/" + name + ".so", frames, count);
        std::string identifier = std::string("com.tolvaneth.") + name;
        double bytes = OpenFxCost(argv[1], identifier, frames, kOfxBitDepthByte, count);
        double floats = OpenFxCost(argv[1], identifier, frames, kOfxBitDepthFloat, count);
        printf("%-10s %10.2f %12.2f %12.2f %12.2f %12.2f\n", name, frei0r, bytes, bytes / frei0r, floats,
               floats / frei0r);
        fflush(stdout);
    }
    return 0;
}
