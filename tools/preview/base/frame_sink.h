// Where rendered frames go: a PNG folder with its contact sheet, a raw
// stream, a window. main chooses one; the session and the host never see it.
#pragma once

#include <stdint.h>

#include <string>

#include "image.h"

class FrameSink {
public:
    virtual ~FrameSink() = default;
    // Output frame n; frames arrive in order 0, 1, 2...; may queue and return at once. False with a reason.
    virtual bool Write(int32_t n, Image&& frame, std::string* error) = 0;
    // Every frame is in: complete the output (wait for writers, write the sheet, swap the folder in). False with a reason.
    virtual bool Finish(std::string* error) = 0;
    // The run failed or was interrupted: stop writers and remove everything this run wrote.
    virtual void Abandon() = 0;
};
