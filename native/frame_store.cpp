#include "frame_store.h"

#include <stdio.h>

#include <map>
#include <mutex>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include "../api/filter_names.h"
#include "aligned_memory.h"
#include "memory_budget.h"

// Frames start on a cache line, so rows copied on different threads never share one.
constexpr size_t kFrameAlignment = 64;
// What a frame costs beside its pixels: the allocator's header and padding,
// and its entry in the index. It counts for tiny frames, kept by the million.
constexpr uint64_t kFrameBookkeeping = 160;
// Memory of frames let go, kept for the next frames to keep.
constexpr size_t kMostSpares = 4;
// A pull store that grows looks at what the machine still has every few
// frames, and stops short of the last of it.
constexpr uint64_t kMachineReserve = uint64_t(512) << 20;
constexpr uint32_t kGrowthsBetweenLooks = 8;

namespace {

struct Held : StoredFrame {
    uint32_t readers = 0;
    bool indexed = false;
    bool ownsMemory = true;  // false once a push store's room took it over
    uint64_t lastUse = 0;
};

}  // namespace

struct FrameStore {
    const FilterDescription* description = nullptr;
    FilterNames names{};
    StoreKind kind = kPushStore;
    StoreLog log{};

    std::mutex lock;
    uint64_t budgetBytes = 0;
    bool budgetHeldToAvailable = false;
    bool heldToMachine = false;
    uint32_t growthsUnchecked = 0;

    ImageFormat format{};
    bool configured = false;
    size_t frameBytes = 0;
    uint64_t frameCost = 1;

    FrameReach reach{0, 1};
    uint64_t besides = 0;

    std::map<int64_t, Held*> frames;
    std::vector<uint8_t*> spare;
    uint64_t allocated = 0;  // blocks of frame memory: held, read, rooms and spares
    std::multiset<std::pair<int64_t, int64_t>> reaches;
    uint64_t useClock = 0;
    uint64_t kept = 0;
    bool toldShort = false;
};

static void Tell(FrameStore* store, const char* text)
{
    if (store->log.line)
        store->log.line(store->log.context, text);
    else
        fprintf(stderr, "%s\n", text);
}

FrameStore* NewFrameStore(const FilterDescription& description, StoreKind kind, StoreLog log)
{
    FrameStore* store = new (std::nothrow) FrameStore;
    if (!store) {
        fprintf(stderr, "%s: not enough memory to start\n", NamesOf(description).plugin);
        return nullptr;
    }
    store->description = &description;
    store->names = NamesOf(description);
    store->kind = kind;
    store->log = log;
    MemoryBudget budget = MemoryBudgetOf(store->names.plugin, store->names.memoryVariable);
    store->budgetBytes = budget.bytes;
    store->budgetHeldToAvailable = budget.heldToAvailable;
    return store;
}

static void FreeBlock(FrameStore* store, uint8_t* memory)
{
    FreeAligned(memory);
    --store->allocated;
}

static void Recycle(FrameStore* store, uint8_t* memory)
{
    if (store->spare.size() < kMostSpares)
        store->spare.push_back(memory);
    else
        FreeBlock(store, memory);
}

// A frame no longer indexed is freed once nobody reads it.
static void Retire(FrameStore* store, Held* frame)
{
    frame->indexed = false;
    if (frame->readers > 0)
        return;
    if (frame->ownsMemory)
        Recycle(store, frame->memory);
    delete frame;
}

static void Unindex(FrameStore* store, std::map<int64_t, Held*>::iterator at)
{
    Held* frame = at->second;
    store->frames.erase(at);
    Retire(store, frame);
}

static void ForgetLocked(FrameStore* store)
{
    while (!store->frames.empty())
        Unindex(store, store->frames.begin());
    for (uint8_t* memory : store->spare)
        FreeBlock(store, memory);
    store->spare.clear();
}

void DeleteFrameStore(FrameStore* store)
{
    if (!store)
        return;
    ForgetLocked(store);
    delete store;
}

void ConfigureStore(FrameStore* store, const ImageFormat& format)
{
    std::lock_guard<std::mutex> guard(store->lock);
    if (store->configured && SameFormat(format, store->format))
        return;
    ForgetLocked(store);
    store->format = format;
    store->configured = true;
    store->frameBytes = PackedFrameBytes(format);
    uint64_t rounded = (uint64_t(store->frameBytes) + kFrameAlignment - 1) / kFrameAlignment * kFrameAlignment;
    store->frameCost = rounded + kFrameBookkeeping;
}

void SetStoreReach(FrameStore* store, const FrameReach& reach, uint64_t framesBesides)
{
    std::lock_guard<std::mutex> guard(store->lock);
    store->reach = FrameReach{reach.framesBack, reach.holdPeriod ? reach.holdPeriod : 1};
    store->besides = framesBesides;
}

// The earlier frames a rendering reaches at most: a hold's one hold point,
// or the whole trail.
static uint64_t ReachedFrames(const FrameStore* store)
{
    if (store->reach.framesBack == 0)
        return 0;
    return store->reach.holdPeriod > 1 ? 1 : store->reach.framesBack;
}

static uint64_t BudgetFrames(const FrameStore* store) { return store->budgetBytes / store->frameCost; }

static uint64_t Capacity(const FrameStore* store)
{
    uint64_t reached = ReachedFrames(store);
    if (reached == 0)
        return 0;
    // Besides the reach, the frame rendered: it is kept for the next, and
    // a push host may render it again.
    uint64_t wanted = reached + 1 + (store->kind == kPullStore ? store->besides : 0);
    uint64_t budgeted = BudgetFrames(store);
    return wanted < budgeted ? wanted : budgeted;
}

static double Megabytes(uint64_t bytes) { return double(bytes) / (1 << 20); }

// Told once: the settings reach more frames than the budget holds.
static void TellShortOfFrames(FrameStore* store)
{
    uint64_t reached = ReachedFrames(store), held = BudgetFrames(store);
    if (store->toldShort || held >= reached)
        return;
    store->toldShort = true;
    const char* holder = store->heldToMachine           ? "what the machine has left"
                         : store->budgetHeldToAvailable ? "half the memory the machine has available"
                                                        : "the memory budget";
    const char* cost = store->kind == kPushStore
                           ? "what lies beyond them is left out, as before the clip's start"
                           : "the others are decoded again when asked for, which is slower";
    char text[512];
    snprintf(text, sizeof text,
             "%s: the settings reach %llu frames back (%.0f MB, at %.2f MB a frame) but %s holds %llu; %s "
             "(%s=MB sets the budget, now %.0f MB)",
             store->names.plugin, (unsigned long long)reached, Megabytes(reached * store->frameCost),
             Megabytes(store->frameCost), holder, (unsigned long long)held, cost, store->names.memoryVariable,
             Megabytes(store->budgetBytes));
    Tell(store, text);
}

bool StoreHolds(FrameStore* store, int64_t position)
{
    std::lock_guard<std::mutex> guard(store->lock);
    return store->frames.count(position) != 0;
}

void ForgetFrames(FrameStore* store)
{
    std::lock_guard<std::mutex> guard(store->lock);
    ForgetLocked(store);
}

StoreCounts CountsOf(FrameStore* store)
{
    std::lock_guard<std::mutex> guard(store->lock);
    return StoreCounts{store->frames.size(), Capacity(store), store->kept, store->allocated * store->frameCost};
}

StoreView ViewOf(FrameStore* store)
{
    std::lock_guard<std::mutex> guard(store->lock);
    return StoreView{store->description, store->format, store->kind, store->reach};
}

int64_t HistoryOrigin(FrameStore* store, int64_t position)
{
    std::lock_guard<std::mutex> guard(store->lock);
    if (store->frames.empty() || store->frames.begin()->first > position)
        return position;
    return store->frames.begin()->first;
}

StoredFrameHandle HoldFrame(FrameStore* store, int64_t position)
{
    std::lock_guard<std::mutex> guard(store->lock);
    auto found = store->frames.find(position);
    if (found == store->frames.end())
        return nullptr;
    Held* frame = found->second;
    ++frame->readers;
    frame->lastUse = ++store->useClock;
    return frame;
}

void ReleaseFrame(FrameStore* store, StoredFrameHandle handle)
{
    if (!handle)
        return;
    std::lock_guard<std::mutex> guard(store->lock);
    Held* frame = static_cast<Held*>(const_cast<StoredFrame*>(handle));
    if (--frame->readers == 0 && !frame->indexed)
        Retire(store, frame);
}

void BeginReach(FrameStore* store, int64_t first, int64_t last)
{
    std::lock_guard<std::mutex> guard(store->lock);
    store->reaches.insert({first, last});
}

void EndReach(FrameStore* store, int64_t first, int64_t last)
{
    std::lock_guard<std::mutex> guard(store->lock);
    auto found = store->reaches.find({first, last});
    if (found != store->reaches.end())
        store->reaches.erase(found);
}

static bool Reached(const FrameStore* store, int64_t position)
{
    for (const auto& reach : store->reaches)
        if (position >= reach.first && position <= reach.second)
            return true;
    return false;
}

// The frame a pull store lets go for room: the least recently used of those
// no rendering under way reaches, then of the others; never one a rendering
// reads (letting it go would free nothing).
static std::map<int64_t, Held*>::iterator PullVictim(FrameStore* store)
{
    auto best = store->frames.end();
    bool bestReached = true;
    for (auto at = store->frames.begin(); at != store->frames.end(); ++at) {
        const Held* frame = at->second;
        if (frame->readers > 0)
            continue;
        bool reached = Reached(store, at->first);
        if (best == store->frames.end() || (bestReached && !reached) ||
            (reached == bestReached && frame->lastUse < best->second->lastUse)) {
            best = at;
            bestReached = reached;
        }
    }
    return best;
}

static uint64_t FramesRead(const FrameStore* store)
{
    uint64_t read = 0;
    for (const auto& entry : store->frames)
        read += entry.second->readers > 0;
    return read;
}

// New memory for a frame, within the budget; null when none is to be had.
static uint8_t* NewBlock(FrameStore* store)
{
    if (!store->spare.empty()) {
        uint8_t* memory = store->spare.back();
        store->spare.pop_back();
        return memory;
    }
    if (store->allocated >= BudgetFrames(store))
        return nullptr;
    if (store->kind == kPullStore && ++store->growthsUnchecked >= kGrowthsBetweenLooks) {
        store->growthsUnchecked = 0;
        if (MemoryAvailableBytes() < kMachineReserve + kGrowthsBetweenLooks * store->frameCost) {
            store->budgetBytes = store->allocated * store->frameCost;
            store->heldToMachine = true;
            TellShortOfFrames(store);
            return nullptr;
        }
    }
    uint8_t* memory = static_cast<uint8_t*>(AllocateAligned(kFrameAlignment, store->frameBytes ? store->frameBytes : 1));
    if (memory)
        ++store->allocated;
    return memory;
}

static bool KeepsPosition(const FrameStore* store, int64_t position)
{
    if (ReachedFrames(store) == 0 || position < 0 || !store->configured)
        return false;
    // A pull host keeps the hold points of each frame's own values.
    if (store->reach.holdPeriod <= 1 || store->kind == kPullStore)
        return true;
    int64_t origin = 0;
    if (store->kind == kPushStore && !store->frames.empty() && store->frames.begin()->first < position)
        origin = store->frames.begin()->first;
    return (position - origin) % store->reach.holdPeriod == 0;
}

StoredFrameHandle RoomToKeep(FrameStore* store, int64_t position)
{
    std::lock_guard<std::mutex> guard(store->lock);
    if (!KeepsPosition(store, position))
        return nullptr;
    TellShortOfFrames(store);
    uint64_t capacity = Capacity(store);
    if (capacity == 0)
        return nullptr;
    Held* room = new (std::nothrow) Held;
    if (!room)
        return nullptr;
    room->position = position;
    room->memory = nullptr;
    room->readers = 1;

    auto same = store->frames.find(position);
    if (same != store->frames.end() && same->second->readers == 0) {
        // The same place again: its memory takes the newer picture.
        Held* old = same->second;
        store->frames.erase(same);
        room->memory = old->memory;
        delete old;
    } else if (same != store->frames.end()) {
        Unindex(store, same);
    }
    if (store->kind == kPushStore) {
        // The oldest goes; the rendering under way may still read it, row by row.
        while (!room->memory && store->frames.size() >= capacity && !store->frames.empty()) {
            Held* frame = store->frames.begin()->second;
            store->frames.erase(store->frames.begin());
            frame->indexed = false;
            if (frame->readers == 0) {
                room->memory = frame->memory;
                delete frame;
            } else if (frame->ownsMemory) {
                room->memory = frame->memory;
                frame->ownsMemory = false;
            }
        }
    } else {
        // Frames renderings read do not count: they are held for them.
        uint64_t read = FramesRead(store);
        while (!room->memory && store->frames.size() - read >= capacity) {
            auto victim = PullVictim(store);
            if (victim == store->frames.end())
                break;
            room->memory = victim->second->memory;
            delete victim->second;
            store->frames.erase(victim);
        }
    }
    if (!room->memory)
        room->memory = NewBlock(store);
    if (!room->memory && store->kind == kPullStore) {
        // The budget is spent: the memory of a frame nobody reads.
        auto victim = PullVictim(store);
        if (victim != store->frames.end()) {
            room->memory = victim->second->memory;
            delete victim->second;
            store->frames.erase(victim);
        }
    }
    if (!room->memory) {
        delete room;
        return nullptr;
    }
    return room;
}

void KeepInto(FrameStore* store, StoredFrameHandle handle)
{
    std::lock_guard<std::mutex> guard(store->lock);
    Held* room = static_cast<Held*>(const_cast<StoredFrame*>(handle));
    auto same = store->frames.find(room->position);
    if (same != store->frames.end())
        Unindex(store, same);  // kept meanwhile by another rendering
    room->readers = 0;
    room->indexed = true;
    room->lastUse = ++store->useClock;
    try {
        store->frames[room->position] = room;
    } catch (const std::bad_alloc&) {
        Retire(store, room);  // not kept: a pull host decodes it again, a push host leaves it out
        return;
    }
    ++store->kept;
}

void DropRoom(FrameStore* store, StoredFrameHandle handle)
{
    if (!handle)
        return;
    std::lock_guard<std::mutex> guard(store->lock);
    Held* room = static_cast<Held*>(const_cast<StoredFrame*>(handle));
    room->readers = 0;
    Retire(store, room);
}

bool KeepFrame(FrameStore* store, int64_t position, const Image& frame)
{
    StoredFrameHandle room = RoomToKeep(store, position);
    if (!room)
        return false;
    CopyImage(store->format, PackedImage(store->format, room->memory), frame);
    KeepInto(store, room);
    return true;
}

void LetGoUnreachable(FrameStore* store, int64_t position)
{
    std::lock_guard<std::mutex> guard(store->lock);
    // The frame itself may come again (the same time twice) and reaches as far.
    int64_t oldest = ReachedFrames(store) ? position - int64_t(store->reach.framesBack) : position + 1;
    if (store->reach.holdPeriod > 1 && ReachedFrames(store)) {
        // Only the newest hold point is reached again.
        auto newest = store->frames.upper_bound(position);
        oldest = newest == store->frames.begin() ? position + 1 : std::prev(newest)->first;
    }
    while (!store->frames.empty() && store->frames.begin()->first < oldest)
        Unindex(store, store->frames.begin());
    while (store->spare.size() && store->allocated > Capacity(store) + 1) {
        FreeBlock(store, store->spare.back());
        store->spare.pop_back();
    }
}
