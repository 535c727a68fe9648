/*
 * Reads whole frames from a pipe and turns them to the preview's pixel order. A pipe may give
 * fewer bytes than asked, so Read goes on until the frame is full or the stream ends; a frame cut
 * short is returned unswapped with its byte count, for the caller to judge.
 */
#include "stream_input.h"

#include "pixel_order.h"
#include "text.h"

namespace {

class Pipe : public StreamInput {
public:
    Pipe(HANDLE pipe, int32_t width, int32_t height) : pipe_(pipe), width_(width), height_(height) {}
    bool Read(uint8_t* frame, uint64_t size, uint64_t* got, std::string* error) override;
    std::string Name() const override { return "standard input"; }

private:
    HANDLE pipe_;
    int32_t width_, height_;
};

bool Pipe::Read(uint8_t* frame, uint64_t size, uint64_t* got, std::string* error)
{
    uint64_t done = 0;
    while (done < size) {
        uint64_t want = size - done;
        DWORD ask = DWORD(want < kMaxReadBytes ? want : kMaxReadBytes), read = 0;
        if (!ReadFile(pipe_, frame + done, ask, &read, nullptr)) {
            DWORD code = GetLastError();
            // The writer closing its end is how a stream finishes, so this is no error and the
            // bytes so far are kept.
            if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF)
                break;
            *error = "standard input cannot be read (" + SystemMessage(code) + ")";
            return false;
        }
        if (read == 0)
            break;
        done += read;
    }
    *got = done;
    // A stream carries blue first; the preview's frames red.
    if (done == size)
        SwapRedBlueOfRows(frame, width_, height_);
    return true;
}

}  // namespace

std::unique_ptr<StreamInput> PipeInput(HANDLE pipe, int32_t width, int32_t height)
{
    return std::make_unique<Pipe>(pipe, width, height);
}
