// A filter over raw video: frames in on stdin and out on stdout, one after
// another in the pixel format ffmpeg's rawvideo names, each plane's rows
// packed. The frames are rendered in that format and depth through the
// native core, as every native host renders them: 8-bit and 10-bit planar
// YUV stay YUV at their depth, RGBA stays RGBA. render-video runs it between
// the decoding and the encoding ffmpeg.
//
// render_rawvideo PLUGIN PIX_FMT WIDTH HEIGHT [NAME=VALUE ...]
//   PLUGIN   the filter's plug-in name (lindqvar)
//   PIX_FMT  rgba, bgra, yuv420p, yuv422p, yuv444p, their yuvj twins, or the three in 10 or 12 bits (yuv420p10le)
//   NAME=VALUE  a field of the filter's block; a value past its bounds is taken at the bound
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../api/filter_names.h"
#include "../native/frame_reach.h"
#include "../native/frame_render.h"
#include "../native/frame_store.h"
#include "../native/image_format.h"
#include "../native/image_view.h"
#include "../registry/filter_registry.h"

namespace {

struct PixelFormat {
    const char* name;
    bool planar;
    uint32_t shiftX, shiftY;
    SampleType sample;
};

// What ffmpeg's rawvideo calls each format the core takes as it is.
// (yuvj: full range, laid out alike; 10 and 12 bits sit low in 16-bit words.)
const PixelFormat kPixelFormats[] = {
    {"rgba", false, 0, 0, kSampleU8},        {"bgra", false, 0, 0, kSampleU8},
    {"yuv420p", true, 1, 1, kSampleU8},      {"yuv422p", true, 1, 0, kSampleU8},
    {"yuv444p", true, 0, 0, kSampleU8},      {"yuvj420p", true, 1, 1, kSampleU8},
    {"yuvj422p", true, 1, 0, kSampleU8},     {"yuvj444p", true, 0, 0, kSampleU8},
    {"yuv420p10le", true, 1, 1, kSampleU16}, {"yuv422p10le", true, 1, 0, kSampleU16},
    {"yuv444p10le", true, 0, 0, kSampleU16}, {"yuv420p12le", true, 1, 1, kSampleU16},
    {"yuv422p12le", true, 1, 0, kSampleU16}, {"yuv444p12le", true, 0, 0, kSampleU16},
};

const PixelFormat* PixelFormatNamed(const char* name)
{
    for (const PixelFormat& format : kPixelFormats)
        if (strcmp(format.name, name) == 0)
            return &format;
    return nullptr;
}

bool ReadWhole(uint8_t* data, size_t size, size_t* got)
{
    *got = 0;
    while (*got < size) {
        ssize_t n = read(STDIN_FILENO, data + *got, size - *got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        *got += size_t(n);
    }
    return true;
}

bool WriteWhole(const uint8_t* data, size_t size)
{
    while (size) {
        ssize_t n = write(STDOUT_FILENO, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// The planes of a frame as rawvideo lays them: one after another, rows packed.
Image RawImage(const ImageFormat& format, uint8_t* memory)
{
    Image image{};
    for (uint32_t p = 0; p < format.planeCount; ++p) {
        image.planes[p] = Plane{memory, intptr_t(PlaneRowBytes(format, p))};
        memory += PlaneRowBytes(format, p) * format.planes[p].rows;
    }
    return image;
}

size_t RawFrameBytes(const ImageFormat& format)
{
    size_t bytes = 0;
    for (uint32_t p = 0; p < format.planeCount; ++p)
        bytes += PlaneRowBytes(format, p) * format.planes[p].rows;
    return bytes;
}

int Fail(const std::string& line)
{
    fprintf(stderr, "render_rawvideo: %s\n", line.c_str());
    return 1;
}

bool ReadSize(const char* text, uint32_t* value)
{
    char* end = nullptr;
    errno = 0;
    unsigned long number = strtoul(text, &end, 10);
    if (errno || end == text || *end || number < 1 || number > 65536)
        return false;
    *value = uint32_t(number);
    return true;
}

// Sets NAME=VALUE in the block, at the field's bound when past it.
std::string SetField(const FilterDescription& description, uint8_t* block, const char* text)
{
    const char* equals = strchr(text, '=');
    std::string name(text, equals ? size_t(equals - text) : strlen(text));
    for (uint32_t i = 0; i < description.fieldCount; ++i) {
        const ParamField& field = description.fields[i].param;
        if (name != field.name)
            continue;
        char* end = nullptr;
        errno = 0;
        long long value = equals ? strtoll(equals + 1, &end, 10) : 0;
        if (!equals || errno || end == equals + 1 || *end || value < INT32_MIN || value > UINT32_MAX)
            return std::string(text) + ": not a whole number";
        WriteParam(block, field, ClampParam(uint32_t(value), field));
        return "";
    }
    return std::string(text) + ": " + description.displayName + " has no such value";
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5)
        return Fail("usage: render_rawvideo PLUGIN PIX_FMT WIDTH HEIGHT [NAME=VALUE ...]");
    const FilterDescription* description = FilterByPluginName(argv[1]);
    if (!description)
        return Fail(std::string(argv[1]) + ": no such filter");
    const PixelFormat* pixels = PixelFormatNamed(argv[2]);
    if (!pixels)
        return Fail(std::string(argv[2]) + ": not a pixel format rendered as it is");
    uint32_t width = 0, height = 0;
    if (!ReadSize(argv[3], &width) || !ReadSize(argv[4], &height))
        return Fail(std::string(argv[3]) + "x" + argv[4] + ": not a size from 1x1 to 65536x65536");

    uint8_t block[kMaxBlockBytes] = {};
    for (uint32_t i = 0; i < description->fieldCount; ++i)
        WriteParam(block, description->fields[i].param, description->fields[i].param.defaultValue);
    for (int i = 5; i < argc; ++i) {
        std::string fault = SetField(*description, block, argv[i]);
        if (!fault.empty())
            return Fail(fault);
    }

    ImageFormat format = pixels->planar
                             ? PlanarFormat(width, height, pixels->shiftX, pixels->shiftY, pixels->sample)
                             : PackedFormat(width, height, 4, pixels->sample);
    if (const char* fault = FormatFault(format))
        return Fail(std::string(argv[2]) + " " + argv[3] + "x" + argv[4] + ": " + fault);
    // The encoder's end closing is its own to tell; the run then ends here quietly.
    signal(SIGPIPE, SIG_IGN);

    FrameStore* store = NewFrameStore(*description, kPushStore, StoreLog{nullptr, nullptr});
    if (!store)
        return 1;
    ConfigureStore(store, format);
    SetStoreReach(store, ReachOf(*description, block), 0);
    FrameRenderer* renderer = NewFrameRenderer();

    size_t frameBytes = RawFrameBytes(format);
    std::vector<uint8_t> in(frameBytes), out(frameBytes);
    int status = 0;
    for (int64_t position = 0;; ++position) {
        size_t got = 0;
        if (!ReadWhole(in.data(), frameBytes, &got)) {
            if (got)
                status = Fail("the last frame was cut short: " + std::to_string(got) + " of " +
                              std::to_string(frameBytes) + " bytes");
            break;
        }
        RenderRequest request{};
        request.block = block;
        request.position = position;
        request.current = RawImage(format, in.data());
        request.out = RawImage(format, out.data());
        RenderPosition(renderer, store, request);
        if (!WriteWhole(out.data(), frameBytes))
            break;
    }
    DeleteFrameRenderer(renderer);
    DeleteFrameStore(store);
    return status;
}
