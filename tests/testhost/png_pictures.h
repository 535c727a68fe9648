// Pictures as the preview's tests make and read them: RGBA pixels, PNG and
// JPEG files in and out, a small clip whose every channel differs from frame
// to frame and pixel to pixel, and raw BGRA streams as ffmpeg gives and takes
// them.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "scratch_folder.h"

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* At(int x, int y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};

std::vector<uint8_t> PngBytes(const Picture& picture);
std::vector<uint8_t> JpegBytes(const Picture& picture, int quality);  // alpha left out
// A PNG or JPEG file's pixels, as RGBA.
bool ReadPng(const std::wstring& path, Picture* picture);
// First differing pixel of two pictures, or "" when they are equal.
std::string Difference(const Picture& got, const Picture& expected);

// Frame index of the test clip: every channel differs from frame to frame and
// from pixel to pixel, alpha too.
Picture ClipFrame(int index, int width = 7, int height = 5);
std::wstring FrameName(int index);  // "0007.png"
// Writes frames 0000.png... of the test clip into folder\clip and gives them.
std::vector<Picture> WriteClip(const TestFolder& folder, int frames);

// Pictures as a raw stream: blue, green, red, alpha, frame after frame; and back.
std::string RawFrames(const std::vector<Picture>& frames);
std::vector<Picture> PicturesOfRaw(const std::string& raw, int width, int height);
std::wstring SizeOf(const Picture& picture);  // "7x5"
