// Plays a clip through one of the module's services in an order of our
// choosing, as an editor's monitor asks for frames (seeks, scrubbing back,
// jumps), and writes each frame's RGBA pixels in the order played.
//
// mlt_driver PROFILE CLIP link|filter|chain|none NAME ORDER OUT [--threads=N] [--format=F] [name=value...]
//   ORDER: positions and runs, "120-199,0-119" or "199-0" (backward)
//   --threads=N: frames asked for N at a time, their pictures on N threads
//   at once, as a consumer with real_time=-N does
//   --format=F: pictures asked for in rgba (the default), rgb, yuv422 or yuv420p
//   --above=SERVICE: an effect attached to the clip before the filter (or
//   alone, with none), its properties given as above.name=value
//   --save=FILE: the project saved after playing, by MLT's XML consumer (as
//   the editors save theirs)
//   --count-source: counts the frames the clip's producer decodes, for the
//   host and for the service, and the seeks back among them
// The last line of standard output counts the frames the service fetched
// from the source besides those it was handed; the line before it, the most
// memory the driver held at once (peak RSS).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <sys/resource.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <framework/mlt.h>
}

static std::vector<int> Positions(const char* order)
{
    std::vector<int> positions;
    std::string text(order);
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string run = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        int from, to;
        if (sscanf(run.c_str(), "%d-%d", &from, &to) == 2) {
            for (int p = from; from <= to ? p <= to : p >= to; p += from <= to ? 1 : -1)
                positions.push_back(p);
        } else {
            positions.push_back(atoi(run.c_str()));
        }
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return positions;
}

// The positions the clip's producer made frames for, in order.
struct SourceCount {
    std::mutex lock;
    std::vector<int> positions;
};
static SourceCount sourceCount;

static mlt_frame CountSourceFrame(mlt_filter, mlt_frame frame)
{
    std::lock_guard<std::mutex> guard(sourceCount.lock);
    sourceCount.positions.push_back(int(mlt_frame_get_position(frame)));
    return frame;
}

int main(int argc, char** argv)
{
    if (argc < 7) {
        fprintf(stderr, "usage: mlt_driver PROFILE CLIP link|filter|none NAME ORDER OUT [name=value...]\n");
        return 2;
    }
    const char* kind = argv[3];
    if (!mlt_factory_init(nullptr)) {
        fprintf(stderr, "mlt_driver: MLT did not start\n");
        return 1;
    }
    mlt_profile profile = mlt_profile_init(argv[1]);
    mlt_producer clip = mlt_factory_producer(profile, nullptr, argv[2]);
    if (!clip) {
        fprintf(stderr, "mlt_driver: %s cannot be opened\n", argv[2]);
        return 1;
    }
    mlt_producer played = clip;
    mlt_properties service = nullptr;
    mlt_properties above = nullptr;
    std::string saveTo;
    for (int i = 7; i < argc; ++i) {
        if (strncmp(argv[i], "--above=", 8) == 0) {
            mlt_filter effect = mlt_factory_filter(profile, argv[i] + 8, nullptr);
            if (!effect || mlt_producer_attach(clip, effect)) {
                fprintf(stderr, "mlt_driver: no filter %s\n", argv[i] + 8);
                return 1;
            }
            above = MLT_FILTER_PROPERTIES(effect);
        } else if (strncmp(argv[i], "--save=", 7) == 0) {
            saveTo = argv[i] + 7;
        } else if (strcmp(argv[i], "--count-source") == 0) {
            mlt_filter counter = mlt_filter_new();
            if (!counter || mlt_producer_attach(clip, counter)) {
                fprintf(stderr, "mlt_driver: the clip's frames cannot be counted\n");
                return 1;
            }
            counter->process = CountSourceFrame;
        }
    }
    if (strcmp(kind, "link") == 0 || strcmp(kind, "chain") == 0) {  // a chain with the link, or none
        mlt_chain chain = mlt_chain_init(profile);
        mlt_chain_set_source(chain, clip);
        if (strcmp(kind, "link") == 0) {
            mlt_link link = mlt_factory_link(argv[4], nullptr);
            if (!link || mlt_chain_attach(chain, link)) {
                fprintf(stderr, "mlt_driver: no link %s\n", argv[4]);
                return 1;
            }
            service = MLT_LINK_PROPERTIES(link);
        }
        played = MLT_CHAIN_PRODUCER(chain);
    } else if (strcmp(kind, "filter") == 0) {
        mlt_filter filter = mlt_factory_filter(profile, argv[4], nullptr);
        if (!filter || mlt_producer_attach(clip, filter)) {
            fprintf(stderr, "mlt_driver: no filter %s\n", argv[4]);
            return 1;
        }
        service = MLT_FILTER_PROPERTIES(filter);
    }
    int threads = 1;
    mlt_image_format asked = mlt_image_rgba;
    for (int i = 7; i < argc; ++i) {
        std::string setting(argv[i]);
        if (setting.rfind("--format=", 0) == 0) {
            asked = mlt_image_format_id(setting.c_str() + 9);
            if (asked == mlt_image_none) {
                fprintf(stderr, "mlt_driver: no image format %s\n", setting.c_str() + 9);
                return 2;
            }
            continue;
        }
        if (setting.rfind("--above=", 0) == 0 || setting.rfind("--save=", 0) == 0 || setting == "--count-source")
            continue;
        if (setting.rfind("above.", 0) == 0 && above) {
            size_t equals = setting.find('=');
            mlt_properties_set(above, setting.substr(6, equals - 6).c_str(), setting.substr(equals + 1).c_str());
            continue;
        }
        if (setting.rfind("--threads=", 0) == 0) {
            threads = atoi(setting.c_str() + 10) > 0 ? atoi(setting.c_str() + 10) : 1;
            continue;
        }
        size_t equals = setting.find('=');
        if (equals != std::string::npos && service)
            mlt_properties_set(service, setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str());
    }

    FILE* out = fopen(argv[6], "wb");
    if (!out) {
        fprintf(stderr, "mlt_driver: %s cannot be written\n", argv[6]);
        return 1;
    }
    std::vector<int> positions = Positions(argv[5]);
    for (size_t batch = 0; batch < positions.size(); batch += size_t(threads)) {
        size_t count = std::min(positions.size() - batch, size_t(threads));
        std::vector<mlt_frame> frames(count, nullptr);
        for (size_t i = 0; i < count; ++i) {
            mlt_producer_seek(played, positions[batch + i]);
            if (mlt_service_get_frame(MLT_PRODUCER_SERVICE(played), &frames[i], 0) || !frames[i]) {
                fprintf(stderr, "mlt_driver: no frame at %d\n", positions[batch + i]);
                return 1;
            }
        }
        std::vector<uint8_t*> images(count, nullptr);
        std::vector<int> failed(count, 0);
        std::vector<std::thread> workers;
        for (size_t i = 0; i < count; ++i) {
            workers.emplace_back([&, i] {
                mlt_image_format format = asked;
                int width = profile->width, height = profile->height;
                failed[i] = mlt_frame_get_image(frames[i], &images[i], &format, &width, &height, 0) ||
                            format != asked || width != profile->width || height != profile->height;
            });
        }
        for (std::thread& worker : workers)
            worker.join();
        for (size_t i = 0; i < count; ++i) {
            if (failed[i]) {
                fprintf(stderr, "mlt_driver: no %s image at %d\n", mlt_image_format_name(asked), positions[batch + i]);
                return 1;
            }
            fwrite(images[i], 1, size_t(mlt_image_format_size(asked, profile->width, profile->height, nullptr)), out);
            mlt_frame_close(frames[i]);
        }
    }
    fclose(out);
    if (!saveTo.empty()) {
        mlt_consumer xml = mlt_factory_consumer(profile, "xml", saveTo.c_str());
        if (!xml) {
            fprintf(stderr, "mlt_driver: no XML consumer\n");
            return 1;
        }
        mlt_consumer_connect(xml, MLT_PRODUCER_SERVICE(played));
        mlt_consumer_start(xml);
        mlt_consumer_stop(xml);
        mlt_consumer_close(xml);
    }
    if (!sourceCount.positions.empty()) {
        int back = 0;
        for (size_t i = 1; i < sourceCount.positions.size(); ++i)
            back += sourceCount.positions[i] < sourceCount.positions[i - 1];
        printf("decoded %zu seeks back %d\n", sourceCount.positions.size(), back);
    }
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    printf("peak_kb %ld\n", usage.ru_maxrss);
    printf("fetched %d\n", service ? mlt_properties_get_int(service, "_fetched") : 0);
    if (played != clip)
        mlt_producer_close(played);
    mlt_producer_close(clip);
    mlt_profile_close(profile);
    mlt_factory_close();
    return 0;
}
