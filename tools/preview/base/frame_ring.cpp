/*
 * Maps a file of frame slots shared with another program and carries the wake-ups that go with it.
 * FrameRing::Open checks the header before it exposes slots, and Load and Store then pass the
 * counts that say which slots are ready. RingBell turns incoming pipe bytes into a counter that
 * waiting threads watch, so a waiter rechecks its own condition rather than trusting a particular
 * wake-up.
 */
#include "frame_ring.h"

#include <string.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "parallel_rows.h"
#include "text.h"

using namespace ring_layout;

bool NamesRing(const std::string& text) { return text.compare(0, sizeof kPrefix - 1, kPrefix) == 0; }

// Also cleans up after an Open that failed halfway, since each member keeps its empty value until
// its step succeeds.
FrameRing::~FrameRing()
{
    if (view_)
        UnmapViewOfFile(view_);
    if (mapping_)
        CloseHandle(mapping_);
    if (file_ != INVALID_HANDLE_VALUE)
        CloseHandle(file_);
}

bool FrameRing::Open(const std::string& path, std::string* error)
{
    path_ = path;
    std::string where = "ring " + path + ": ";
    file_ = CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) {
        *error = where + "cannot be opened (" + SystemMessage(GetLastError()) + ")";
        return false;
    }
    LARGE_INTEGER size = {};
    // The header words are read straight from the mapping, so the file must hold at least all of
    // them; the upper limit matters where size_t is 32 bits.
    if (!GetFileSizeEx(file_, &size) || size.QuadPart < LONGLONG(kHeaderWords * 4) ||
        uint64_t(size.QuadPart) > uint64_t(SIZE_MAX)) {
        *error = where + "not a ring of frames (its size does not fit a header)";
        return false;
    }
    mapping_ = CreateFileMappingW(file_, nullptr, PAGE_READWRITE, 0, 0, nullptr);
    view_ = mapping_ ? static_cast<uint8_t*>(MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, 0)) : nullptr;
    if (!view_) {
        *error = where + Printf("%llu bytes cannot be mapped (", (unsigned long long)size.QuadPart) +
                 SystemMessage(GetLastError()) + ")";
        return false;
    }
    mappedBytes_ = size_t(size.QuadPart);
    words_ = reinterpret_cast<uint32_t*>(view_);
    uint32_t headerBytes = words_[kWordHeaderBytes];
    slots_ = words_[kWordSlotCount];
    slotBytes_ = words_[kWordSlotBytes];
    width_ = int32_t(words_[kWordWidth]);
    height_ = int32_t(words_[kWordHeight]);
    // Computed in 64 bits, because width * height * 4 can exceed 32. A width or height above
    // INT32_MAX turns negative in the signed members and is refused below.
    uint64_t frameBytes = uint64_t(words_[kWordWidth]) * words_[kWordHeight] * 4;
    if (words_[kWordMagic] != kMagic || words_[kWordVersion] != kVersion || headerBytes < kHeaderWords * 4 ||
        slots_ == 0 || width_ <= 0 || height_ <= 0 || frameBytes > slotBytes_ ||
        uint64_t(headerBytes) + uint64_t(slots_) * slotBytes_ > uint64_t(size.QuadPart)) {
        *error = where + "not a ring of frames (its header does not describe it)";
        return false;
    }
    slot0_ = view_ + headerBytes;
    return true;
}

uint32_t FrameRing::Load(uint32_t word) const { return __atomic_load_n(&words_[word], __ATOMIC_ACQUIRE); }

void FrameRing::Store(uint32_t word, uint32_t value) { __atomic_store_n(&words_[word], value, __ATOMIC_RELEASE); }

// Held jointly by the bell and its detached thread, so whichever ends last frees it.
struct BellState {
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t rung = 0;
    bool gone = false;
};

static void ListenForBell(HANDLE incoming, std::shared_ptr<BellState> state)
{
    char bytes[256];
    DWORD read = 0;
    // One read may take in several rings and count them once. That is enough, as waiters only ask
    // whether rung has changed. A failed or empty read means the other end is gone.
    while (ReadFile(incoming, bytes, sizeof bytes, &read, nullptr) && read > 0) {
        std::lock_guard<std::mutex> lock(state->mutex);
        ++state->rung;
        state->changed.notify_all();
    }
    std::lock_guard<std::mutex> lock(state->mutex);
    state->gone = true;
    state->changed.notify_all();
}

RingBell::RingBell(HANDLE incoming, HANDLE outgoing) : outgoing_(outgoing), state_(new BellState)
{
    // The thread may wait on the pipe until the process ends; it holds its own share.
    std::thread(ListenForBell, incoming, state_).detach();
}

RingBell::~RingBell() = default;

void RingBell::Ring()
{
    char byte = 1;
    DWORD written;
    WriteFile(outgoing_, &byte, 1, &written, nullptr);
}

uint64_t RingBell::Rung() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->rung;
}

// Wait takes seen before it tests ready(). If the count goes from 4 to 5 during that test, the
// predicate already holds here and the wait returns at once. A timeout also returns true, which
// sends the caller back to its test.
bool RingBell::WaitPast(uint64_t seen)
{
    std::unique_lock<std::mutex> lock(state_->mutex);
    if (state_->gone)
        return false;
    state_->changed.wait_for(lock, std::chrono::milliseconds(200),
                             [&] { return state_->rung != seen || state_->gone; });
    return !state_->gone;
}

void CopyFrameBytes(uint8_t* to, const uint8_t* from, int32_t width, int32_t height)
{
    size_t rowBytes = size_t(width) * 4;
    // Bands cover separate row ranges, so they can be copied at the same time without locking.
    // Both sides need rows packed without padding.
    ForRowBands(height, rowBytes, [&](int64_t first, int64_t last) {
        memcpy(to + size_t(first) * rowBytes, from + size_t(first) * rowBytes, size_t(last - first) * rowBytes);
    });
}
