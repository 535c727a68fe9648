// The clip the preview renders when it is given no frames: three shapes that
// cross a gradient at different speeds, and the frame number in large digits,
// so that a trail or a hold shows at a glance.
#pragma once

#include "frame_source.h"

// Frame index of the clip into image (already sized). When interlaced, the odd
// rows show the shapes half a frame later than the even rows, as a field-based
// camera would take them.
void RenderBuiltinFrame(Image& image, int32_t index, bool interlaced);

class BuiltinClip : public FrameSource {
public:
    BuiltinClip(int32_t width, int32_t height, int32_t frames, bool interlaced)
        : width_(width), height_(height), frames_(frames), interlaced_(interlaced) {}
    int32_t Width() const override { return width_; }
    int32_t Height() const override { return height_; }
    int32_t FrameCount() const override { return frames_; }
    std::string Describe() const override;
    bool Load(int32_t index, Image* image, std::string* error) override;

private:
    int32_t width_, height_, frames_;
    bool interlaced_;
};
