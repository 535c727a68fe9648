#include "stream_sink.h"

#include "pixel_order.h"
#include "text.h"

// Frames waiting for the pipe: enough to ride out a slow reader's pauses.
static const size_t kQueuedFrames = 4;
// Bytes handed to the pipe per call: as fast as smaller or larger ones in
// every measurement, with the pipe at its default size or enlarged to 1 MB.
static const DWORD kMaxWriteBytes = 1u << 20;

StreamSink::StreamSink(HANDLE output)
    : output_(output),
      queue_(1, kQueuedFrames, [this](Image& frame, std::string* error) { return WriteFrame(frame, error); })
{
}

bool StreamSink::Write(int32_t n, Image&& frame, std::string* error)
{
    (void)n;
    return queue_.Put(std::move(frame), error);
}

bool StreamSink::Finish(std::string* error)
{
    return queue_.Finish(error);
}

void StreamSink::Abandon()
{
    queue_.Drop();
}

bool StreamSink::WriteFrame(Image& frame, std::string* error)
{
    // The frame is the sink's own now: it takes the stream's order in place.
    uint8_t* bytes = reinterpret_cast<uint8_t*>(frame.pixels.data());
    SwapRedBlueOfRows(bytes, frame.width, frame.height);
    size_t left = frame.Bytes();
    DWORD code = 0;
    while (left) {
        DWORD done = 0;
        DWORD part = DWORD(left < kMaxWriteBytes ? left : kMaxWriteBytes);
        if (!WriteFile(output_, bytes, part, &done, nullptr) || done == 0) {
            code = GetLastError();
            break;
        }
        bytes += done;
        left -= done;
    }
    if (!left) {
        ++written_;
        return true;
    }
    bool closed = code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA;
    *error = closed ? Printf("standard output closed after %s: the program reading the frames stopped",
                             CountOf(written_, "frame").c_str())
                    : Printf("standard output cannot be written after %s (%s)", CountOf(written_, "frame").c_str(),
                             SystemMessage(code).c_str());
    return false;
}
