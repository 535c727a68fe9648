// Numbered image files named by a printf-style pattern, as a source of frames.
// Every frame has the size of the first.
#pragma once

#include <string>

#include "frame_source.h"

class ImageSequence : public FrameSource {
public:
    // Finds the first frame (the lowest number present, or start when it is
    // not negative) and checks that frames follow it without a gap and share
    // its size: frames of them, or when frames < 0 every one there is.
    bool Open(const std::string& pattern, int32_t frames, int32_t start, std::string* error);

    int32_t Width() const override { return width_; }
    int32_t Height() const override { return height_; }
    int32_t FrameCount() const override { return frames_; }
    std::string Describe() const override;
    bool Load(int32_t index, Image* image, std::string* error) override;

    // The number in the first frame's name, so output can be numbered alike.
    int32_t FirstNumber() const { return first_; }
    // The folder the frames are in, as given.
    std::string Folder() const;
    std::string FileOf(int32_t number) const;

private:
    std::string prefix_, suffix_;
    int32_t digits_ = 0;  // printf width of the number, 0: as long as it is
    bool zeroPad_ = false;
    int32_t first_ = 0;
    int32_t width_ = 0, height_ = 0, frames_ = 0;
};

// Splits a pattern such as "clip/%04d.png" at its one %d; false with a reason.
bool ParseFramePattern(const std::string& pattern, std::string* prefix, int32_t* digits, bool* zeroPad,
                       std::string* suffix, std::string* error);
