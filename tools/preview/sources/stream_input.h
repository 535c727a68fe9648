// Where a stream's frames come from, one after another, in the preview's own
// pixel order: raw frames on a pipe here, or a ring of frames (ring_source.h).
#pragma once

#include <windows.h>

#include <stdint.h>

#include <memory>
#include <string>

class StreamInput {
public:
    virtual ~StreamInput() = default;
    // The next frame's bytes; *got tells how many came: size, fewer when the
    // stream ended inside the frame, 0 at its end. False with a reason.
    virtual bool Read(uint8_t* frame, uint64_t size, uint64_t* got, std::string* error) = 0;
    virtual std::string Name() const = 0;  // for messages: "standard input"
};

// Raw frames of width x height on a pipe, blue first.
std::unique_ptr<StreamInput> PipeInput(HANDLE pipe, int32_t width, int32_t height);

// Bytes asked of a pipe or a file per call. A pipe's read returns at most what
// the pipe holds (64 KB unless the writing side enlarged it), and under Wine a
// call that asks for far more costs more: 16 MB a call halved the rate
// measured, 64 KB to 4 MB did not.
constexpr DWORD kMaxReadBytes = 1u << 20;
