// The test host as a program: renders a clip's frames through a bundle in
// the order given, on several threads if asked, and writes them out in
// position order, each checked as it is rendered: the frames asked of the
// clip are those the frames-needed action named, and every image the
// plug-in fetched was released.
//
//   ofx_host_driver PLUGIN_PATH IDENTIFIER FRAMES.raw WIDTH HEIGHT ORDER OUT.raw [options] [NAME=KEYS]...
//
// FRAMES.raw holds 8-bit RGBA frames, rows top down; ORDER lists positions
// ("3,1,2"); OUT.raw gets one frame per position of the clip at the depth
// (rows top down; a frame not in ORDER is zeros). KEYS is a value, or keys
// "TIME:VALUE;TIME:VALUE" in frames of the clip. Options: --depth=8|16|float,
// --threads=N, --window=X1,Y1,X2,Y2 (bottom-up pixels, at the scale),
// --scale=S, --fields (upper field first), --start=TIME (the clip's first
// frame's time). Prints one line: renders, fetches, releases.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>

#include "ofx_test_host.h"

static std::vector<long> Numbers(const std::string& text, char separator)
{
    std::vector<long> numbers;
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, separator))
        if (!item.empty())
            numbers.push_back(strtol(item.c_str(), nullptr, 10));
    return numbers;
}

int main(int argc, char** argv)
{
    if (argc < 8) {
        fprintf(stderr, "usage: ofx_host_driver PLUGIN_PATH IDENTIFIER FRAMES.raw WIDTH HEIGHT ORDER OUT.raw "
                        "[--depth=8|16|float] [--threads=N] [--window=X1,Y1,X2,Y2] [--scale=S] [--fields] "
                        "[--start=TIME] [NAME=VALUE|NAME=TIME:VALUE;...]...\n");
        return 2;
    }
    HostClip clip;
    clip.width = uint32_t(atoi(argv[4]));
    clip.height = uint32_t(atoi(argv[5]));
    std::vector<long> order = Numbers(argv[6], ',');
    unsigned threads = 1;
    bool window = false, fields = false;
    OfxRectI renderWindow{};
    ParamKeys keys;
    for (int i = 8; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--depth=", 0) == 0) {
            std::string depth = arg.substr(8);
            clip.depth = depth == "16" ? kOfxBitDepthShort : depth == "float" ? kOfxBitDepthFloat : kOfxBitDepthByte;
        } else if (arg.rfind("--threads=", 0) == 0) {
            threads = unsigned(atoi(arg.c_str() + 10));
        } else if (arg.rfind("--window=", 0) == 0) {
            std::vector<long> w = Numbers(arg.substr(9), ',');
            if (w.size() != 4) {
                fprintf(stderr, "ofx_host_driver: --window needs X1,Y1,X2,Y2\n");
                return 2;
            }
            renderWindow = OfxRectI{int(w[0]), int(w[1]), int(w[2]), int(w[3])};
            window = true;
        } else if (arg.rfind("--scale=", 0) == 0) {
            clip.scale = atof(arg.c_str() + 8);
        } else if (arg == "--fields") {
            fields = true;
            clip.fieldOrder = kOfxImageFieldUpper;
        } else if (arg.rfind("--start=", 0) == 0) {
            clip.start = atof(arg.c_str() + 8);
        } else if (size_t eq = arg.find('='); eq != std::string::npos) {
            std::string name = arg.substr(0, eq), value = arg.substr(eq + 1);
            std::map<double, int>& paramKeys = keys[name];
            std::stringstream stream(value);
            std::string key;
            while (std::getline(stream, key, ';')) {
                size_t colon = key.find(':');
                if (colon == std::string::npos)
                    paramKeys[-1e9] = atoi(key.c_str());
                else
                    paramKeys[atof(key.substr(0, colon).c_str())] = atoi(key.c_str() + colon + 1);
            }
        } else {
            fprintf(stderr, "ofx_host_driver: unknown option %s\n", arg.c_str());
            return 2;
        }
    }
    std::ifstream in(argv[3], std::ios::binary);
    std::vector<uint8_t> all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t frameBytes = size_t(clip.width) * clip.height * 4;
    if (!in.is_open() || frameBytes == 0 || all.empty() || all.size() % frameBytes) {
        fprintf(stderr, "ofx_host_driver: %s is not whole %ux%u RGBA frames\n", argv[3], clip.width, clip.height);
        return 1;
    }
    for (size_t at = 0; at < all.size(); at += frameBytes)
        clip.frames.emplace_back(all.begin() + long(at), all.begin() + long(at + frameBytes));
    // Keys are given in frames of the clip; the host keys at its own times.
    ParamKeys timedKeys;
    for (auto& param : keys)
        for (auto& key : param.second)
            timedKeys[param.first][key.first < -1e8 ? key.first : clip.start + key.first] = key.second;

    std::string error;
    std::unique_ptr<OfxTestSession> session = OpenSession(argv[1], argv[2], clip, timedKeys, &error);
    if (!session) {
        fprintf(stderr, "ofx_host_driver: %s\n", error.c_str());
        return 1;
    }
    if (!window)
        renderWindow = OfxRectI{0, 0, int(session->Width()), int(session->Height())};
    size_t outBytes = size_t(session->Width()) * session->Height() * 4 * DepthBytes(clip.depth);
    std::vector<std::vector<uint8_t>> out(clip.frames.size());
    std::atomic<size_t> next{0};
    std::atomic<long> renders{0}, wrongNeeds{0};
    std::mutex failureLock;
    std::string failure;
    auto fail = [&](const std::string& text) {
        std::lock_guard<std::mutex> guard(failureLock);
        if (failure.empty())
            failure = text;
    };
    auto work = [&] {
        for (size_t i; (i = next++) < order.size();) {
            long position = order[i];
            double time = clip.start + double(position);
            std::vector<double> needed = session->FramesNeeded(time);
            std::vector<double> asked;
            std::vector<uint8_t> frame(outBytes, 0);
            const char* passes[2] = {fields ? kOfxImageFieldUpper : kOfxImageFieldNone, kOfxImageFieldLower};
            for (int pass = 0; pass < (fields ? 2 : 1); ++pass) {
                RenderRecord record = session->Render(time + pass * 0.5, passes[pass], renderWindow, &frame);
                ++renders;
                if (record.status != kOfxStatOK)
                    fail("the render at " + std::to_string(time) + " failed (" + std::to_string(record.status) + ")");
                asked.insert(asked.end(), record.asked.begin(), record.asked.end());
            }
            // Every time asked of the clip was named as needed, and every
            // one named was asked: the current frame's time stands for itself.
            std::vector<double> askedSet = asked, neededSet = needed;
            std::sort(askedSet.begin(), askedSet.end());
            askedSet.erase(std::unique(askedSet.begin(), askedSet.end()), askedSet.end());
            std::sort(neededSet.begin(), neededSet.end());
            if (askedSet != neededSet) {
                ++wrongNeeds;
                std::string text = "at " + std::to_string(time) + " frames needed:";
                for (double t : needed)
                    text += " " + std::to_string(t);
                text += "; asked:";
                for (double t : asked)
                    text += " " + std::to_string(t);
                fail(text);
            }
            if (position >= 0 && size_t(position) < out.size())
                out[size_t(position)] = std::move(frame);
        }
    };
    std::vector<std::thread> workers;
    for (unsigned t = 1; t < threads; ++t)
        workers.emplace_back(work);
    work();
    for (std::thread& worker : workers)
        worker.join();
    HostCounts counts = session->Counts();
    for (const std::string& line : session->Messages())
        fprintf(stderr, "%s\n", line.c_str());
    session.reset();

    std::string temporary = std::string(argv[7]) + ".part";
    {
        std::ofstream file(temporary, std::ios::binary);
        for (std::vector<uint8_t>& frame : out) {
            if (frame.empty())
                frame.assign(outBytes, 0);
            file.write(reinterpret_cast<const char*>(frame.data()), std::streamsize(frame.size()));
        }
        if (!file) {
            fprintf(stderr, "ofx_host_driver: could not write %s\n", temporary.c_str());
            return 1;
        }
    }
    rename(temporary.c_str(), argv[7]);
    // Images the output clip handed out are counted too; they are released as well.
    long outstanding = counts.made - counts.released;
    printf("renders %ld, images fetched %ld, released %ld, wrong frames-needed answers %ld\n", renders.load(),
           counts.made, counts.released, wrongNeeds.load());
    if (!failure.empty()) {
        fprintf(stderr, "ofx_host_driver: %s\n", failure.c_str());
        return 1;
    }
    if (outstanding != 0) {
        fprintf(stderr, "ofx_host_driver: %ld images were not released\n", outstanding);
        return 1;
    }
    return 0;
}
