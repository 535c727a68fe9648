#include "stream_source.h"

#include <string.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "pixel_order.h"
#include "text.h"

// Frames read ahead of the one being rendered, so that the pipe keeps flowing
// while the filter works.
static const int32_t kMaxAhead = 4;
// Bytes asked of the pipe per call. A read returns at most what the pipe holds
// (64 KB unless the writing side enlarged it), and under Wine a call that asks
// for far more costs more: 16 MB a call halved the rate measured, 64 KB to
// 4 MB did not.
static const DWORD kMaxReadBytes = 1u << 20;

struct StreamState {
    HANDLE input;
    uint64_t frameBytes;
    int32_t frames;  // -1: until the stream ends

    std::mutex mutex;
    std::condition_variable changed;
    bool started = false, stopping = false, ended = false, readerDone = false;
    std::string failure;
    int32_t width, height;
    int32_t readCount = 0;  // frames read and stored
    int32_t maxAsked = -1;  // the furthest frame the renderer has asked for
    int32_t ahead = 1;

    std::vector<std::shared_ptr<const Image>> memory;  // frame i at i % memory.size()
    std::vector<int32_t> memoryFrame;           // which frame each slot holds, -1: none

    HANDLE spill = INVALID_HANDLE_VALUE;
    std::vector<int32_t> spillFrame;  // frame i at slot i % spillFrame.size(), -1: none or being written
    int32_t spillReading = -1;        // slot the renderer is reading

    ~StreamState()
    {
        if (spill != INVALID_HANDLE_VALUE)
            CloseHandle(spill);
    }
    void Fail(const std::string& reason)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (failure.empty())
            failure = reason;
        changed.notify_all();
    }
};

// Reads a frame's bytes into frame as the stream has them; *got tells how
// many came (fewer than size at the stream's end).
static bool ReadFrame(HANDLE input, uint8_t* frame, uint64_t size, uint64_t* got, std::string* error)
{
    uint64_t done = 0;
    while (done < size) {
        uint64_t want = size - done;
        DWORD ask = DWORD(want < kMaxReadBytes ? want : kMaxReadBytes), read = 0;
        if (!ReadFile(input, frame + done, ask, &read, nullptr)) {
            DWORD code = GetLastError();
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
    return true;
}

// Positional reads and writes, so that the reader thread and the renderer can
// use the spill file at once.
static bool ReadAt(HANDLE file, uint64_t offset, void* data, uint64_t size)
{
    uint8_t* bytes = static_cast<uint8_t*>(data);
    while (size) {
        DWORD part = size < kMaxReadBytes ? DWORD(size) : kMaxReadBytes, done = 0;
        OVERLAPPED at = {};
        at.Offset = DWORD(offset);
        at.OffsetHigh = DWORD(offset >> 32);
        if (!ReadFile(file, bytes, part, &done, &at) || done == 0)
            return false;
        bytes += done;
        offset += done;
        size -= done;
    }
    return true;
}

static bool WriteAt(HANDLE file, uint64_t offset, const void* data, uint64_t size)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    while (size) {
        DWORD part = size < kMaxReadBytes ? DWORD(size) : kMaxReadBytes, done = 0;
        OVERLAPPED at = {};
        at.Offset = DWORD(offset);
        at.OffsetHigh = DWORD(offset >> 32);
        if (!WriteFile(file, bytes, part, &done, &at) || done == 0)
            return false;
        bytes += done;
        offset += done;
        size -= done;
    }
    return true;
}

static void ReadStream(std::shared_ptr<StreamState> state)
{
    StreamState& s = *state;
    std::shared_ptr<Image> incoming;
    int32_t slots = int32_t(s.memory.size()), spillSlots = int32_t(s.spillFrame.size());
    for (int32_t j = 0;; ++j) {
        {
            std::unique_lock<std::mutex> lock(s.mutex);
            if (s.frames >= 0 && j == s.frames) {
                s.ended = true;
                break;
            }
            s.changed.wait(lock, [&] { return s.stopping || j <= s.maxAsked + s.ahead; });
            if (s.stopping)
                break;
        }
        if (!incoming)
            incoming = std::make_shared<Image>();
        incoming->Reshape(s.width, s.height);
        uint64_t got;
        std::string error;
        uint8_t* bytes = reinterpret_cast<uint8_t*>(incoming->pixels.data());
        if (!ReadFrame(s.input, bytes, s.frameBytes, &got, &error)) {
            s.Fail(error);
            break;
        }
        if (got == 0) {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (s.frames >= 0 && s.failure.empty())
                s.failure = Printf("standard input ended after %s; --frames asked for %ld",
                                   CountOf(j, "frame").c_str(), long(s.frames));
            s.ended = true;
            s.changed.notify_all();
            break;
        }
        if (got < s.frameBytes) {
            s.Fail(Printf("standard input ended inside frame %ld: %llu of its %llu bytes came", long(j),
                          (unsigned long long)got, (unsigned long long)s.frameBytes));
            break;
        }
        SwapRedBlueOfRows(bytes, s.width, s.height);

        // The frame this one displaces from memory goes to the spill file,
        // over the oldest one there.
        int32_t slot = j % slots, displaced = s.memoryFrame[slot];
        if (displaced >= 0 && spillSlots > 0) {
            int32_t spillSlot = displaced % spillSlots;
            {
                std::unique_lock<std::mutex> lock(s.mutex);
                s.changed.wait(lock, [&] { return s.spillReading != spillSlot; });
                s.spillFrame[spillSlot] = -1;
            }
            // Only this thread changes memory slots, and it is here.
            if (!WriteAt(s.spill, uint64_t(spillSlot) * s.frameBytes, s.memory[slot]->pixels.data(), s.frameBytes)) {
                s.Fail("the spill file for earlier frames cannot be written (" + SystemMessage(GetLastError()) +
                       "); a larger --cache keeps more of them in memory");
                break;
            }
            std::lock_guard<std::mutex> lock(s.mutex);
            s.spillFrame[spillSlot] = displaced;
        }
        std::lock_guard<std::mutex> lock(s.mutex);
        std::shared_ptr<const Image> displacedImage = std::move(s.memory[slot]);
        s.memory[slot] = std::move(incoming);
        s.memoryFrame[slot] = j;
        // The displaced frame's memory takes the next frame, unless the renderer still holds it.
        if (displacedImage && displacedImage.use_count() == 1)
            incoming = std::const_pointer_cast<Image>(displacedImage);
        s.readCount = j + 1;
        s.changed.notify_all();
    }
    std::lock_guard<std::mutex> lock(s.mutex);
    s.readerDone = true;
    s.changed.notify_all();
}

StreamSource::StreamSource(HANDLE input, int32_t width, int32_t height, int32_t frames, const MemoryPlan& plan)
    : width_(width), height_(height), frames_(frames), plan_(plan), state_(new StreamState)
{
    state_->input = input;
    state_->width = width;
    state_->height = height;
    state_->frameBytes = uint64_t(width) * uint64_t(height) * 4;
    state_->frames = frames;
}

StreamSource::~StreamSource()
{
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->stopping = true;
    state_->changed.notify_all();
    // A reader still waiting on the pipe holds its own share of the state and
    // ends with the process.
}

static std::string Megabytes(uint64_t bytes) { return Printf("%llu", (unsigned long long)((bytes + (1 << 20) - 1) >> 20)); }

bool StreamSource::Start(int32_t reachFrames, std::string* error)
{
    StreamState& s = *state_;
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.started)
        return true;
    s.started = true;
    const MemoryPlan& plan = plan_;
    int64_t budgetFrames = int64_t(plan.cacheStart / s.frameBytes);
    int64_t ahead = budgetFrames / 4;
    ahead = ahead < 1 ? 1 : ahead > kMaxAhead ? kMaxAhead : ahead;
    // Frames kept: the one rendered, those read ahead of it, and the reach behind it.
    int64_t frames = frames_ >= 0 ? frames_ : INT32_MAX;
    int64_t needed = reachFrames >= 0 ? reachFrames + 1 + ahead : INT32_MAX;
    if (needed > frames)
        needed = frames;
    int64_t memoryFrames = budgetFrames < needed ? budgetFrames : needed;
    if (memoryFrames < ahead + 1)
        memoryFrames = ahead + 1;
    int64_t spillFrames = needed > memoryFrames ? needed - memoryFrames : 0;
    if (spillFrames > 0) {
        wchar_t folder[MAX_PATH + 1];
        DWORD length = GetTempPathW(MAX_PATH + 1, folder);
        ULARGE_INTEGER freeBytes = {};
        uint64_t room = kMaxSpillBytes;
        if (length && GetDiskFreeSpaceExW(folder, &freeBytes, nullptr, nullptr) && freeBytes.QuadPart / 2 < room)
            room = freeBytes.QuadPart / 2;
        int64_t roomFrames = int64_t(room / s.frameBytes);
        if (spillFrames > roomFrames) {
            if (reachFrames >= 0) {
                // More free space helps when the disk, not the spill file's own limit, held it back.
                std::string space;
                if (room < kMaxSpillBytes && uint64_t(spillFrames) * s.frameBytes <= kMaxSpillBytes)
                    space = ", or " + Megabytes(2 * uint64_t(spillFrames) * s.frameBytes) + " MB free in " +
                            Narrow(folder);
                *error = Printf("the filter reaches %s back, more than memory (--cache %llu) and a spill file of "
                                "%s MB can hold; that reach needs %s%s",
                                CountOf(reachFrames, "frame").c_str(), (unsigned long long)(plan.cacheStart >> 20),
                                Megabytes(uint64_t(roomFrames) * s.frameBytes).c_str(),
                                CacheNeeded(plan, needed).c_str(), space.c_str());
                return false;
            }
            spillFrames = roomFrames;
        }
    }
    if (spillFrames > 0) {
        wchar_t folder[MAX_PATH + 1], path[MAX_PATH + 1];
        GetTempPathW(MAX_PATH + 1, folder);
        for (int attempt = 0; s.spill == INVALID_HANDLE_VALUE && attempt < 100; ++attempt) {
            swprintf(path, MAX_PATH + 1, L"%lspreview-spill-%lu-%lu-%d.tmp", folder, GetCurrentProcessId(),
                     GetTickCount(), attempt);
            s.spill = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
            if (s.spill == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
                break;
        }
        if (s.spill == INVALID_HANDLE_VALUE) {
            *error = "no spill file for earlier frames can be made in " + Narrow(folder) + " (" +
                     SystemMessage(GetLastError()) + "); without one, that reach needs " + CacheNeeded(plan, needed);
            return false;
        }
    }
    s.ahead = int32_t(ahead);
    s.memory.resize(size_t(memoryFrames));
    s.memoryFrame.assign(size_t(memoryFrames), -1);
    s.spillFrame.assign(size_t(spillFrames), -1);
    std::thread(ReadStream, state_).detach();
    return true;
}

int32_t StreamSource::FrameCount() const
{
    if (frames_ >= 0)
        return frames_;
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->ended && state_->failure.empty() ? state_->readCount : -1;
}

std::string StreamSource::Describe() const
{
    std::string count = frames_ >= 0 ? CountOf(frames_, "frame") : std::string("frames");
    return Printf("standard input, %s of %dx%d", count.c_str(), int(width_), int(height_));
}

int32_t StreamSource::MemoryFrames() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return int32_t(state_->memory.size());
}

int32_t StreamSource::SpillFrames() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return int32_t(state_->spillFrame.size());
}

bool StreamSource::HasFrame(int32_t index, std::string* error)
{
    std::string startError;
    if (!Start(-1, &startError)) {
        *error = startError;
        return false;
    }
    StreamState& s = *state_;
    std::unique_lock<std::mutex> lock(s.mutex);
    if (index > s.maxAsked)
        s.maxAsked = index;
    s.changed.notify_all();
    s.changed.wait(lock, [&] { return s.readCount > index || s.ended || s.readerDone || !s.failure.empty(); });
    if (s.readCount > index)
        return true;
    *error = s.failure;
    return false;
}

bool StreamSource::Load(int32_t index, Image* image, std::string* error)
{
    std::shared_ptr<const Image> frame = Share(index, error);
    if (!frame)
        return false;
    *image = *frame;
    return true;
}

std::shared_ptr<const Image> StreamSource::Share(int32_t index, std::string* error)
{
    if (!HasFrame(index, error)) {
        if (!error->empty())
            return nullptr;
        // Past the stream's end the clip holds its last frame.
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->readCount == 0) {
            *error = "standard input held no frames";
            return nullptr;
        }
        index = state_->readCount - 1;
    }
    StreamState& s = *state_;
    std::unique_lock<std::mutex> lock(s.mutex);
    int32_t slots = int32_t(s.memory.size()), spillSlots = int32_t(s.spillFrame.size());
    if (s.memoryFrame[index % slots] == index)
        return s.memory[index % slots];
    if (spillSlots > 0 && s.spillFrame[index % spillSlots] == index) {
        s.spillReading = index % spillSlots;
        lock.unlock();
        auto image = std::make_shared<Image>();
        image->Reshape(width_, height_);
        bool read = ReadAt(s.spill, uint64_t(index % spillSlots) * s.frameBytes, image->pixels.data(), s.frameBytes);
        DWORD code = GetLastError();
        lock.lock();
        s.spillReading = -1;
        s.changed.notify_all();
        if (!read) {
            *error = Printf("frame %ld cannot be read back from the spill file (%s)", long(index),
                            SystemMessage(code).c_str());
            return nullptr;
        }
        return image;
    }
    int32_t back = s.maxAsked - index, kept = slots + spillSlots - s.ahead - 1;
    *error = Printf("frame %ld is %s back from frame %ld, further than the %s kept (memory, --cache %llu%s); "
                    "that reach needs %s",
                    long(index), CountOf(back, "frame").c_str(), long(s.maxAsked), CountOf(kept, "frame").c_str(),
                    (unsigned long long)(plan_.cacheStart >> 20),
                    spillSlots ? Printf(", and a spill file of %s", CountOf(spillSlots, "frame").c_str()).c_str() : "",
                    CacheNeeded(plan_, int64_t(back) + 1 + s.ahead).c_str());
    return nullptr;
}
