/*
 * Serves a stream that can be read only once as frames that can be asked for again within a
 * limited reach. Start divides the memory budget into slots and, if needed, a spill file, then
 * launches ReadStream on its own thread. That thread stores frames in order, staying a few ahead
 * of the furthest one asked for, and moves frames pushed out of memory to disk. HasFrame waits for
 * a frame to arrive and Share finds it in memory or on disk. Both sides meet in StreamState, under
 * one mutex and one condition variable.
 */
#include "stream_source.h"

#include <string.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "memory_frames.h"
#include "spill_file.h"
#include "text.h"

// Frames read ahead of the one being rendered, so that the pipe keeps flowing
// while the filter works.
static const int32_t kMaxAhead = 4;

// What the reader thread and the renderer share, under its lock: where the
// reading is, the frames in memory and those in the spill file.
struct StreamState {
    std::unique_ptr<StreamInput> input;
    uint64_t frameBytes;
    int32_t frames;  // -1: until the stream ends
    int32_t width, height;

    std::mutex mutex;
    std::condition_variable changed;
    // ended means the stream is over; readerDone means the thread has left its loop for whatever
    // reason, so that waiters do not hang.
    bool started = false, stopping = false, ended = false, readerDone = false;
    std::string failure;
    int32_t readCount = 0;  // frames read and stored
    // At -1 the reader already fetches frames 0 to ahead - 1 before anything is asked for.
    int32_t maxAsked = -1;  // the furthest frame the renderer has asked for
    int32_t ahead = 1;

    MemoryFrames memory;
    SpillFile spill;

    // Keeps the first reason only. Takes the lock itself, so the caller must not hold it.
    void Fail(const std::string& reason)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (failure.empty())
            failure = reason;
        changed.notify_all();
    }
};

// Takes the pointer by value: the thread is detached, and its share keeps the state alive after
// the StreamSource is gone.
static void ReadStream(std::shared_ptr<StreamState> state)
{
    StreamState& s = *state;
    std::shared_ptr<Image> incoming;
    const int32_t spillSlots = s.spill.Slots();
    for (int32_t j = 0;; ++j) {
        {
            std::unique_lock<std::mutex> lock(s.mutex);
            if (s.frames >= 0 && j == s.frames) {
                s.ended = true;
                break;
            }
            // With frame 10 the furthest asked for and ahead at 4, reading pauses before frame 15.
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
        // Read without the lock, since the input may block for long while the renderer takes
        // frames already stored.
        if (!s.input->Read(bytes, s.frameBytes, &got, &error)) {
            s.Fail(error);
            break;
        }
        if (got == 0) {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (s.frames >= 0 && s.failure.empty())
                s.failure = Printf("%s ended after %s; --frames asked for %ld", s.input->Name().c_str(),
                                   CountOf(j, "frame").c_str(), long(s.frames));
            s.ended = true;
            s.changed.notify_all();
            break;
        }
        if (got < s.frameBytes) {
            s.Fail(Printf("%s ended inside frame %ld: %llu of its %llu bytes came", s.input->Name().c_str(),
                          long(j), (unsigned long long)got, (unsigned long long)s.frameBytes));
            break;
        }

        // The frame this one displaces from memory goes to the spill file,
        // over the oldest one there.
        int32_t displaced = s.memory.Displaced(j);
        // With 5 memory slots and 3 spill slots, frame 12 pushes out frame 7, which goes to spill
        // slot 1 over frame 4.
        if (displaced >= 0 && spillSlots > 0) {
            int32_t spillSlot = displaced % spillSlots;
            {
                std::unique_lock<std::mutex> lock(s.mutex);
                s.changed.wait(lock, [&] { return s.spill.slotBeingRead != spillSlot; });
                // Marked empty first, so the renderer does not read a slot half written. The
                // displaced frame is still found in memory until Put.
                s.spill.frameInSlot[size_t(spillSlot)] = -1;
            }
            // Only this thread changes memory slots, and it is here.
            if (!s.spill.Write(spillSlot, s.memory.Held(j).pixels.data())) {
                s.Fail("the spill file for earlier frames cannot be written (" + SystemMessage(GetLastError()) +
                       "); a larger --cache keeps more of them in memory");
                break;
            }
            std::lock_guard<std::mutex> lock(s.mutex);
            s.spill.frameInSlot[size_t(spillSlot)] = displaced;
        }
        std::lock_guard<std::mutex> lock(s.mutex);
        // incoming becomes the displaced frame's memory, or null if there was none or the renderer
        // still shares it; a new image is then made.
        incoming = s.memory.Put(j, std::move(incoming));
        s.readCount = j + 1;
        s.changed.notify_all();
    }
    std::lock_guard<std::mutex> lock(s.mutex);
    s.readerDone = true;
    s.changed.notify_all();
}

StreamSource::StreamSource(std::unique_ptr<StreamInput> input, int32_t width, int32_t height, int32_t frames,
                           const MemoryPlan& plan)
    : width_(width), height_(height), frames_(frames), plan_(plan), state_(new StreamState)
{
    state_->input = std::move(input);
    state_->width = width;
    state_->height = height;
    state_->frameBytes = uint64_t(width) * uint64_t(height) * 4;
    state_->frames = frames;
}

StreamSource::~StreamSource()
{
    std::unique_lock<std::mutex> lock(state_->mutex);
    // Wakes the reader without joining it, as a blocked read on the input could hold the join up.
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
    // Only the first call's reach counts. HasFrame calls with -1, so a known reach must be given
    // before any frame is asked for.
    if (s.started)
        return true;
    s.started = true;
    const MemoryPlan& plan = plan_;
    int64_t budgetFrames = int64_t(plan.cacheStart / s.frameBytes);
    int64_t ahead = budgetFrames / 4;
    // A quarter of the budget, from 1 to kMaxAhead: 2 frames of budget give 1, 10 give 2, 100 give
    // 4.
    ahead = ahead < 1 ? 1 : ahead > kMaxAhead ? kMaxAhead : ahead;
    // Frames kept: the one rendered, those read ahead of it, and the reach behind it.
    int64_t frames = frames_ >= 0 ? frames_ : INT32_MAX;
    int64_t needed = reachFrames >= 0 ? reachFrames + 1 + ahead : INT32_MAX;
    if (needed > frames)
        needed = frames;
    // For a reach of 20 with room for 16 frames, ahead is 4 and 25 frames are needed: 16 stay in
    // memory and 9 go to the spill file.
    int64_t memoryFrames = budgetFrames < needed ? budgetFrames : needed;
    // Held even beyond the budget: with fewer slots, reading ahead would push out the frame being
    // rendered.
    if (memoryFrames < ahead + 1)
        memoryFrames = ahead + 1;
    int64_t spillFrames = needed > memoryFrames ? needed - memoryFrames : 0;
    if (spillFrames > 0) {
        std::string folder;
        uint64_t room = SpillFile::Room(&folder);
        int64_t roomFrames = int64_t(room / s.frameBytes);
        if (spillFrames > roomFrames) {
            // A known reach that does not fit is refused here, before any reading. An unknown one,
            // -1, gets the room there is, and Share reports a frame that turns out to be too far
            // back.
            if (reachFrames >= 0) {
                // More free space helps when the disk, not the spill file's own limit, held it back.
                std::string space;
                // Room gives out half the free space, so 300 MB of spill ask for 600 MB free.
                if (room < kMaxSpillBytes && uint64_t(spillFrames) * s.frameBytes <= kMaxSpillBytes)
                    space = ", or " + Megabytes(2 * uint64_t(spillFrames) * s.frameBytes) + " MB free in " + folder;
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
    std::string reason;
    if (spillFrames > 0 && !s.spill.Create(int32_t(spillFrames), s.frameBytes, &reason)) {
        std::string folder;
        SpillFile::Room(&folder);
        *error = "no spill file for earlier frames can be made in " + folder + " (" + reason +
                 "); without one, that reach needs " + CacheNeeded(plan, needed);
        return false;
    }
    // The sizes are set before the thread starts, as it reads the spill slot count without the
    // lock.
    s.ahead = int32_t(ahead);
    s.memory.SetSlots(memoryFrames);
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
    return Printf("%s, %s of %dx%d", state_->input->Name().c_str(), count.c_str(), int(width_), int(height_));
}

// The frames that passed through, not the room made for them: a short clip
// fills neither.
int32_t StreamSource::MemoryFrames() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    int32_t slots = state_->memory.Slots();
    return state_->readCount < slots ? state_->readCount : slots;
}

int32_t StreamSource::SpillFrames() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    // With 16 memory and 9 spill slots, 20 frames read give 4 here and 40 give 9.
    int32_t beyond = state_->readCount - state_->memory.Slots(), slots = state_->spill.Slots();
    return beyond <= 0 ? 0 : beyond < slots ? beyond : slots;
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
    // An empty error here means the stream just ended before index, which Share tells from a
    // failure.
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
            *error = state_->input->Name() + " held no frames";
            return nullptr;
        }
        index = state_->readCount - 1;
    }
    StreamState& s = *state_;
    std::unique_lock<std::mutex> lock(s.mutex);
    int32_t slots = s.memory.Slots(), spillSlots = s.spill.Slots();
    // The pointer is copied under the lock, so Put sees the frame as shared and does not reuse its
    // memory.
    if (std::shared_ptr<const Image> inMemory = s.memory.Find(index))
        return inMemory;
    if (spillSlots > 0 && s.spill.frameInSlot[size_t(index % spillSlots)] == index) {
        // Keeps the reader off this slot during the unlocked disk read. It holds one slot, so one
        // thread at a time may read back.
        s.spill.slotBeingRead = index % spillSlots;
        lock.unlock();
        auto image = std::make_shared<Image>();
        image->Reshape(width_, height_);
        bool read = s.spill.Read(index % spillSlots, image->pixels.data());
        // Taken at once, before later calls can change it.
        DWORD code = GetLastError();
        lock.lock();
        // Cleared after a failed read too, or the reader would wait on this slot for good.
        s.spill.slotBeingRead = -1;
        s.changed.notify_all();
        if (!read) {
            *error = Printf("frame %ld cannot be read back from the spill file (%s)", long(index),
                            SystemMessage(code).c_str());
            return nullptr;
        }
        return image;
    }
    // kept leaves out the frame rendered and those ahead: 16 + 9 - 4 - 1 = 20, the reach Start
    // planned for.
    int32_t back = s.maxAsked - index, kept = slots + spillSlots - s.ahead - 1;
    *error = Printf("frame %ld is %s back from frame %ld, further than the %s kept (memory, --cache %llu%s); "
                    "that reach needs %s",
                    long(index), CountOf(back, "frame").c_str(), long(s.maxAsked), CountOf(kept, "frame").c_str(),
                    (unsigned long long)(plan_.cacheStart >> 20),
                    spillSlots ? Printf(", and a spill file of %s", CountOf(spillSlots, "frame").c_str()).c_str() : "",
                    CacheNeeded(plan_, int64_t(back) + 1 + s.ahead).c_str());
    return nullptr;
}
