/*
 * Makes test pictures, turns them into PNG, JPEG or raw bytes and back, and finds where two of
 * them differ. A Picture's RGBA vector is the common form: the encoders read it, and the decoders
 * and the clip generator fill it. WriteClip returns the same pictures it stores as files, so a
 * test can compare later output with them.
 */
#include "png_pictures.h"

#include <windows.h>

#include <stdio.h>
#include <wchar.h>

#include <stb_image.h>
#include <stb_image_write.h>

// stb may hand over its output in several pieces, so each one goes after those before it; context
// is the vector to fill.
static void Append(void* context, void* data, int size)
{
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

std::vector<uint8_t> PngBytes(const Picture& picture)
{
    std::vector<uint8_t> bytes;
    // The last argument is the distance between rows in bytes; rows lie end to end without
    // padding.
    stbi_write_png_to_func(Append, &bytes, picture.width, picture.height, 4, picture.rgba.data(), picture.width * 4);
    return bytes;
}

std::vector<uint8_t> JpegBytes(const Picture& picture, int quality)
{
    std::vector<uint8_t> bytes;
    stbi_write_jpg_to_func(Append, &bytes, picture.width, picture.height, 4, picture.rgba.data(), quality);
    return bytes;
}

bool ReadPng(const std::wstring& path, Picture* picture)
{
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (!file)
        return false;
    int channels;
    // The final 4 asks for RGBA whatever the file holds; the file's own channel count goes to
    // channels and isn't used.
    stbi_uc* pixels = stbi_load_from_file(file, &picture->width, &picture->height, &channels, 4);
    fclose(file);
    if (!pixels)
        return false;
    picture->rgba.assign(pixels, pixels + size_t(picture->width) * picture->height * 4);
    stbi_image_free(pixels);
    return true;
}

std::string Difference(const Picture& got, const Picture& expected)
{
    // Sizes are compared first, because At computes its index from each picture's own width and
    // the loops below use got's size for both.
    if (got.width != expected.width || got.height != expected.height)
        return "size " + std::to_string(got.width) + "x" + std::to_string(got.height);
    for (int y = 0; y < got.height; ++y)
        for (int x = 0; x < got.width; ++x)
            for (int c = 0; c < 4; ++c)
                if (got.At(x, y)[c] != expected.At(x, y)[c])
                    return "pixel " + std::to_string(x) + "," + std::to_string(y) + " channel " + std::to_string(c) +
                           ": got " + std::to_string(got.At(x, y)[c]) + ", expected " +
                           std::to_string(expected.At(x, y)[c]);
    return "";
}

Picture ClipFrame(int index, int width, int height)
{
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.rgba.resize(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &picture.rgba[(size_t(y) * width + x) * 4];
            // The casts wrap modulo 256: index 10 at x = 1 gives 259, stored as 3. For index 1 at
            // x = 2, y = 1 the pixel is 43, 215, 153, 203.
            p[0] = uint8_t(25 * index + 9 * x);
            p[1] = uint8_t(255 - 23 * index - 17 * y);
            p[2] = uint8_t(60 + 31 * ((index + x * y) % 7));
            p[3] = uint8_t(200 + 5 * index - x);
        }
    return picture;
}

std::wstring FrameName(int index)
{
    wchar_t name[16];
    // Zero padding makes names sort in frame order up to 9999.
    swprintf(name, 16, L"%04d.png", index);
    return name;
}

std::vector<Picture> WriteClip(const TestFolder& folder, int frames)
{
    // The result is ignored, so a clip folder that already exists is simply used.
    CreateDirectoryW((folder / L"clip").c_str(), nullptr);
    std::vector<Picture> clip;
    for (int i = 0; i < frames; ++i) {
        clip.push_back(ClipFrame(i));
        std::vector<uint8_t> png = PngBytes(clip.back());
        WriteBytes(folder / (L"clip\\" + FrameName(i)), png.data(), png.size());
    }
    return clip;
}

std::string RawFrames(const std::vector<Picture>& frames)
{
    std::string raw;
    for (const Picture& picture : frames)
        for (size_t i = 0; i < picture.rgba.size(); i += 4) {
            const uint8_t* p = &picture.rgba[i];
            // Red and blue change places, as rgba holds red first and the stream blue first.
            raw += char(p[2]);
            raw += char(p[1]);
            raw += char(p[0]);
            raw += char(p[3]);
        }
    return raw;
}

std::vector<Picture> PicturesOfRaw(const std::string& raw, int width, int height)
{
    std::vector<Picture> frames;
    size_t frameBytes = size_t(width) * height * 4;
    // A partial frame at the end is dropped: at 7x5 a frame takes 140 bytes, so 300 bytes give two
    // pictures. Width and height must be above zero, since frameBytes is also the step.
    for (size_t at = 0; at + frameBytes <= raw.size(); at += frameBytes) {
        Picture picture;
        picture.width = width;
        picture.height = height;
        for (size_t i = 0; i < frameBytes; i += 4) {
            const char* p = &raw[at + i];
            picture.rgba.insert(picture.rgba.end(), {uint8_t(p[2]), uint8_t(p[1]), uint8_t(p[0]), uint8_t(p[3])});
        }
        frames.push_back(picture);
    }
    return frames;
}

std::wstring SizeOf(const Picture& picture)
{
    return std::to_wstring(picture.width) + L"x" + std::to_wstring(picture.height);
}
