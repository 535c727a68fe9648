// Times the filters' execute call on full frames against a plain memcpy of the
// same rows in the same run.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "bench_clock.h"
#include "bench_host.h"
#include "../../tests/testhost/plugin_library.h"

static double Milliseconds(const std::function<void()>& work) { return Seconds(work) * 1e3; }

// Best of several rounds of each, taken in turn so both see the same machine.
static void BestOfRounds(const std::function<void()>& a, const std::function<void()>& b, int rounds,
                         double* bestA, double* bestB)
{
    // These untimed calls also let the host allocate any scratch buffer the filter asks for, so
    // that no timed round pays for it.
    a();  // warm the caches and the page tables
    b();
    *bestA = *bestB = 1e30;
    // The minimum drops rounds slowed by other work on the machine; 1e30 exceeds any real time, so
    // the first round replaces it.
    for (int i = 0; i < rounds; ++i) {
        *bestA = std::min(*bestA, Milliseconds(a));
        *bestB = std::min(*bestB, Milliseconds(b));
    }
}

// Copies the width of the bounds but steps by each buffer's own rowBytes: at 1920x1080, 1080
// copies of 7680 bytes, into the same destination the filter gets.
static void CopyFrameRows(BenchHost& host)
{
    BenchBuffer& source = host.Source();
    BenchBuffer& dest = host.Dest();
    int32_t height = source.bounds.bottom - source.bounds.top;
    size_t rowBytes = size_t(source.bounds.right - source.bounds.left) * 4;
    const uint8_t* from = reinterpret_cast<const uint8_t*>(source.pixels.data());
    uint8_t* to = reinterpret_cast<uint8_t*>(dest.pixels.data());
    for (int32_t row = 0; row < height; ++row)
        memcpy(to + size_t(row) * dest.rowBytes, from + size_t(row) * source.rowBytes, rowBytes);
}

struct Measurement {
    const char* what;
    const char* library;
    int32_t currentTime;     // with 20 units a frame
    std::vector<uint32_t> params;
};

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? atoi(argv[1]) : 30;
    // Each time is a frame number times 20: 40 is frame 2, 160 is frame 8, the same number as
    // Oskeret's one parameter, and 180 is frame 9, one past it.
    const Measurement measurements[] = {
        {"Lindqvar, frame 2 (copy, no visible step)", "Lindqvar.prm", 40, {4, 4, 20, 5}},
        {"Oskeret, hold point (pure copy)", "Oskeret.prm", 160, {8}},
        {"Oskeret, held frame (scratch, render, copy)", "Oskeret.prm", 180, {8}},
    };
    const int32_t sizes[][2] = {{1920, 1080}, {3840, 2160}};

    printf("%-46s %-10s %10s %10s %7s\n", "frame", "size", "filter ms", "memcpy ms", "ratio");
    for (const Measurement& m : measurements) {
        PluginLibrary library(m.library);
        if (!library.Loaded()) {
            fprintf(stderr, "cannot load %s\n", library.Path().c_str());
            return 1;
        }
        for (auto& size : sizes) {
            BenchHost host(size[0], size[1], 20);
            // A fresh copy for each size, so nothing a filter writes to its parameters carries
            // over to the next run.
            std::vector<uint32_t> block = m.params;
            void* blockAddress = block.data();
            // The handle is the address of a pointer to the block, so both locals must stay in
            // place until the last Execute.
            host.SetParams(&blockAddress);
            host.SetTime(m.currentTime);
            double filter, copy;
            BestOfRounds([&] { library.Execute(host.Record()); }, [&] { CopyFrameRows(host); }, rounds, &filter,
                         &copy);
            char sizeText[32];
            snprintf(sizeText, sizeof sizeText, "%dx%d", size[0], size[1]);
            printf("%-46s %-10s %10.3f %10.3f %7.2f\n", m.what, sizeText, filter, copy, filter / copy);
        }
    }
    return 0;
}
