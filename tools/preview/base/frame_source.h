// Where the frames of the clip come from: the built-in clip, numbered images,
// a raw stream. main chooses one; the session, the host and the cache know
// only this interface.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "image.h"

class FrameSource {
public:
    virtual ~FrameSource() = default;
    virtual int32_t Width() const = 0;
    virtual int32_t Height() const = 0;
    // Frames in the clip; -1 while a stream's end is not known yet.
    virtual int32_t FrameCount() const = 0;
    virtual std::string Describe() const = 0;  // for the header line
    // Frame index (0 = the clip's first) into image; false with a one-line reason.
    virtual bool Load(int32_t index, Image* image, std::string* error) = 0;
    // Whether the clip has frame index, waiting until a stream has read that
    // far; false with *error empty at the clip's end, with a reason on failure.
    virtual bool HasFrame(int32_t index, std::string* error)
    {
        (void)error;
        return index < FrameCount();
    }
    // The frames the next asks will be for, the soonest first: the frame
    // about to render and what it reaches back to, then the ones after it in
    // play order. A source that reads ahead reads those; others need not listen.
    virtual void Expect(const std::vector<int32_t>& frames) { (void)frames; }
    // The source holds its frames in memory itself (within --cache): the cache
    // in front of it keeps none, and takes them shared, without a copy.
    virtual bool KeepsFrames() const { return false; }
    // Frame index, shared rather than copied where the source keeps it; null with a reason.
    virtual std::shared_ptr<const Image> Share(int32_t index, std::string* error)
    {
        auto image = std::make_shared<Image>();
        if (!Load(index, image.get(), error))
            return nullptr;
        return image;
    }
};
