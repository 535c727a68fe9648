// The clip the preview renders: numbered image files named by a printf-style
// pattern, or the built-in clip. Every frame has the clip's size.
#pragma once

#include <string>

#include "image.h"

class Clip {
public:
    // Image files: checks that frames first..first+frames-1 exist and share one
    // size (frames < 0: as many as follow one another). The first frame is 0,
    // or the lowest of 1 to 4 when there is no frame 0.
    bool OpenFiles(const std::string& pattern, int32_t frames, std::string* error);
    void OpenBuiltin(int32_t width, int32_t height, int32_t frames, bool interlaced);

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    int32_t FrameCount() const { return frames_; }
    std::string Describe() const;
    // Frame index (0 = the clip's first) into image; false with a reason.
    bool Load(int32_t index, Image* image, std::string* error) const;

private:
    std::string FileOf(int32_t index) const;
    std::string prefix_, suffix_;
    int32_t digits_ = 0;   // printf width of the number, 0: as long as it is
    bool zeroPad_ = false;
    int32_t first_ = 0;
    bool builtin_ = true;
    bool interlaced_ = false;
    int32_t width_ = 0, height_ = 0, frames_ = 0;
};

// Splits a pattern such as "clip/%04d.png" at its one %d; false with a reason.
bool ParseFramePattern(const std::string& pattern, std::string* prefix, int32_t* digits, bool* zeroPad,
                       std::string* suffix, std::string* error);
