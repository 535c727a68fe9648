// Both renderers under random records, blocks and buffers: whatever the host
// hands over, execute returns 0, does not fault, stays inside every buffer,
// balances its locks and scratch buffers, and asks only for times it may.
//
// The run is seeded and reproducible: it prints its seed, and STRESS_SEED
// repeats a run (STRESS_CALLS changes its length). A failing case is printed
// as a row of kKnownCases, so it can be pasted there and stays tested.
#include <gtest/gtest.h>

#include <windows.h>

#include <inttypes.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "testhost/fake_host.h"
#include "testhost/plugin_library.h"
#include "testhost/stress.h"

namespace {

const PluginLibrary& Library(bool blend)
{
    static PluginLibrary lindqvar("Lindqvar.prm");
    static PluginLibrary oskeret("Oskeret.prm");
    return blend ? lindqvar : oskeret;
}

// Everything one execute call sees. Oskeret reads only block[0].
struct StressCase {
    bool blend;                 // Lindqvar, else Oskeret
    bool hasBlock;              // paramsHandle set, else 0
    int32_t block[4];           // interval, count, startLevel, endLevel
    int32_t currentTime;
    int32_t timeScale, frameDuration;
    uint16_t sizeFlags;
    uint32_t callbackData;
    uint8_t unreadFill;         // every record and time-base byte the plug-ins do not read
    BufferRect destBounds;
    int32_t destRowBytes;       // 0: width * 4
    BufferRect sourceBounds;
    int32_t sourceRowBytes;
    bool failNewBuffer;
};

std::string Hex32(uint32_t value)
{
    char text[16];
    snprintf(text, sizeof text, "%#" PRIx32, value);
    return text;
}

// INT_MIN cannot be written as a literal; everything else prints as itself.
std::string Int(int32_t value) { return value == INT32_MIN ? "INT32_MIN" : std::to_string(value); }

std::string RectRow(const BufferRect& r)
{
    return "{" + Int(r.left) + ", " + Int(r.top) + ", " + Int(r.right) + ", " + Int(r.bottom) + "}";
}

// The case as a row of kKnownCases.
std::string Row(const StressCase& c)
{
    return std::string("{") + (c.blend ? "kBlend" : "kHold") + ", " + (c.hasBlock ? "true" : "false") + ", {" +
           Int(c.block[0]) + ", " + Int(c.block[1]) + ", " + Int(c.block[2]) + ", " + Int(c.block[3]) + "}, " +
           Int(c.currentTime) + ", " + Int(c.timeScale) + ", " + Int(c.frameDuration) + ", " + Hex32(c.sizeFlags) +
           ", " + Hex32(c.callbackData) + ", " + Hex32(c.unreadFill) + ", " + RectRow(c.destBounds) + ", " +
           Int(c.destRowBytes) + ", " + RectRow(c.sourceBounds) + ", " + Int(c.sourceRowBytes) + ", " +
           (c.failNewBuffer ? "true" : "false") + "},";
}

// ---- one call ----

constexpr size_t kRecordBytes = 53;
constexpr size_t kReadRecordRanges[][2] = {{0, 16}, {21, 33}, {35, 37}, {41, 45}, {49, 53}};

void FillUnread(uint8_t* record, uint8_t fill)
{
    size_t from = 0;
    for (auto& range : kReadRecordRanges) {
        memset(record + from, fill, range[0] - from);
        from = range[1];
    }
}

// Lindqvar: step k of the trail (1 = nearest) lies k step spacings before
// the current time, the steps come nearest first, at most count (and 255) of
// them, each blended once; with no positive spacing there is no trail.
std::string TrailWrong(const StressCase& c, const std::vector<int32_t>& times, size_t blends)
{
    if (blends != times.size())
        return std::to_string(times.size()) + " earlier frames but " + std::to_string(blends) + " blends\n";
    bool fields = (c.sizeFlags & 0x300) != 0;
    int64_t step = int64_t(c.frameDuration) * c.block[0] * (fields ? 2 : 1);
    if (step <= 0)
        return times.empty() ? "" : "a trail with a step of " + std::to_string(step) + " host units\n";
    int64_t last = 0;
    for (int32_t time : times) {
        int64_t back = int64_t(c.currentTime) - time;
        int64_t k = back / step;
        if (back % step || k <= last || k > c.block[1] || k > 255)
            return "asked for time " + std::to_string(time) + ", not a step of " + std::to_string(step) +
                   " after the one before, within count " + std::to_string(c.block[1]) + "\n";
        last = k;
    }
    return "";
}

// Oskeret: a held frame is the hold point before the current time. In
// progressive rendering that is the last multiple of the hold period at or
// before it, counted in unsigned 32 bits (a negative time counts as
// 2^32 + time), and only a hold point passes the source through. Under field
// rendering the held frame keeps the current field's phase: it lies a whole
// number of frame spans, fewer than interval of them, before.
std::string HoldWrong(const StressCase& c, const std::vector<int32_t>& times)
{
    uint32_t now = uint32_t(c.currentTime), interval = uint32_t(c.block[0]);
    if (!(c.sizeFlags & 0x300)) {
        uint32_t period = uint32_t(c.frameDuration) * interval;
        if (!period)
            return "";
        if (times.empty())
            return c.failNewBuffer || now % period == 0
                       ? ""
                       : "passed the source through at " + std::to_string(c.currentTime) + ", " +
                             std::to_string(now % period) + " after a hold point\n";
        uint32_t held = uint32_t(times[0]);
        return held % period == 0 && now - held < period && held != now
                   ? ""
                   : "held time " + std::to_string(times[0]) + ", not the last hold point of period " +
                         std::to_string(period) + "\n";
    }
    uint64_t span = 2 * uint64_t(uint32_t(c.frameDuration));
    uint64_t period = span * interval;
    if (c.currentTime < 0 || c.frameDuration <= 0 || span > INT32_MAX || !period || period > 0xFFFFFFFFu ||
        times.empty())
        return "";
    uint32_t back = now - uint32_t(times[0]);
    return back % span == 0 && back < period && back != 0
               ? ""
               : "held time " + std::to_string(times[0]) + " under field rendering, " + std::to_string(back) +
                     " back, not a whole number of frame spans of " + std::to_string(span) + " within " +
                     std::to_string(period) + "\n";
}

// A host kept for many cases, with one parameter block per library. It moves
// the record on every getFrame, as the editor may.
struct StressHost {
    FakeHost host;
    HostHandle blendBlock = host.NewBlock({0, 0, 0, 0});
    HostHandle holdBlock = host.NewBlock({0});
    StressHost() { host.moveRecordOnGetFrame = true; }
};

// Runs the case; "" when all is well, else what went wrong.
std::string RunCase(StressHost& stress, const StressCase& c)
{
    FakeHost& host = stress.host;
    host.StartOver();
    host.SetTime(c.currentTime);
    host.SetTimeBase(c.timeScale, c.frameDuration);
    host.SetSizeFlags(c.sizeFlags);
    host.SetCallbackData(c.callbackData);
    FillUnread(host.RecordBytes(), c.unreadFill);
    HostTimeInfo* timeInfo = RecordOf(host.Record())->timeInfo;
    memset(timeInfo->notRead0, c.unreadFill, sizeof timeInfo->notRead0);

    FakeBuffer* source = host.MakeBuffer("source", c.sourceBounds, c.sourceRowBytes);
    FakeBuffer* dest = host.MakeBuffer("dest", c.destBounds, c.destRowBytes);
    if (!source || !dest)
        return "the test host cannot make these buffers (fix the case, not the plug-in)";
    if (source->Width() && source->Height()) source->FillFrame(c.currentTime);
    if (dest->Width() && dest->Height()) dest->Fill(0xDEADBEEF);
    host.UseFrames(source, dest);

    HostHandle params = nullptr;
    if (c.hasBlock) {
        params = c.blend ? stress.blendBlock : stress.holdBlock;
        memcpy(*params, c.block, host.BlockSize(params));
    }
    host.SetParamsHandle(params);
    host.failNewBuffer = c.failNewBuffer;

    uint8_t recordBefore[kRecordBytes];
    memcpy(recordBefore, host.RecordBytes(), kRecordBytes);
    HostTimeInfo timeBefore = *timeInfo;
    uint8_t blockBefore[16] = {};
    if (params)
        memcpy(blockBefore, *params, host.BlockSize(params));

    short result = Library(c.blend).Execute(host.Record());

    std::string wrong;
    if (result != 0)
        wrong += "execute gave " + std::to_string(result) + ", expected 0\n";
    wrong += host.Problems();
    if (memcmp(recordBefore, host.RecordBytes(), kRecordBytes) != 0)
        wrong += "execute wrote into the record\n";
    if (memcmp(&timeBefore, timeInfo, sizeof timeBefore) != 0)
        wrong += "execute wrote into the time base\n";
    if (params && memcmp(blockBefore, *params, host.BlockSize(params)) != 0)
        wrong += "execute wrote into the parameter block\n";

    int newBuffers = 0;
    for (const HostCall& call : host.CallLog())
        newBuffers += call.service == Service::NewBuffer;
    if (newBuffers > 1)
        wrong += "newBuffer called " + std::to_string(newBuffers) + " times\n";

    std::vector<int32_t> times = host.FrameTimes();
    size_t allowed = c.blend ? 255 : 1;
    if (times.size() > allowed)
        wrong += "asked for " + std::to_string(times.size()) + " earlier frames, at most " +
                 std::to_string(allowed) + " allowed\n";
    if (c.currentTime >= 0)
        for (int32_t time : times)
            if (time < 0 || time > c.currentTime) {
                wrong += "asked for time " + std::to_string(time) + ", outside 0.." +
                         std::to_string(c.currentTime) + "\n";
                break;
            }
    if (c.hasBlock)
        wrong += c.blend ? TrailWrong(c, times, host.BlendModes().size()) : HoldWrong(c, times);
    return wrong;
}

// ---- random cases ----

constexpr int32_t kEdges[] = {0, 1, -1, INT32_MIN, INT32_MAX, 65535, 65536};

// Any 32-bit value, with the edges and their neighbours far more often than chance gives them.
int32_t AnyValue(Rng& rng)
{
    switch (rng.Below(4)) {
    case 0: return kEdges[rng.Below(7)];
    case 1: return int32_t(uint32_t(kEdges[rng.Below(7)]) + uint32_t(rng.Between(-2, 2)));
    case 2: return rng.Between(-300, 300);
    default: return int32_t(uint32_t(rng.Next()));
    }
}

// Mostly values the dialogs keep, often an edge, sometimes anything.
int32_t FieldValue(Rng& rng, int32_t low, int32_t high)
{
    return rng.OneIn(2) ? rng.Between(low, high) : AnyValue(rng);
}

// A rectangle of at most 6 x 4 pixels anywhere in the coordinate range; or
// empty, inverted, or one that spans the whole range with no pixels in it.
BufferRect AnyRect(Rng& rng, int32_t maxWidth, int32_t maxHeight)
{
    auto span = [&](int32_t maxExtent, int32_t* low, int32_t* high) {
        switch (rng.Below(8)) {
        case 0:  // inverted: high below low, by a little or by a lot
            *low = AnyValue(rng);
            if (*low == INT32_MIN) *low = INT32_MIN + 1;
            *high = rng.OneIn(2) ? rng.Between(*low - 1 - (*low > INT32_MIN + 3 ? 2 : 0), *low - 1)
                                 : rng.Between(INT32_MIN, *low - 1);
            break;
        default: {
            int32_t extent = rng.Between(0, maxExtent);
            int32_t origin = rng.OneIn(3) ? rng.Between(-5, 5) : AnyValue(rng);
            if (int64_t(origin) + extent > INT32_MAX) origin = INT32_MAX - extent;
            *low = origin;
            *high = origin + extent;
        }
        }
    };
    BufferRect rect;
    span(maxWidth, &rect.left, &rect.right);
    span(maxHeight, &rect.top, &rect.bottom);
    if (rng.OneIn(40)) {  // the whole range in one direction, nothing in the other
        if (rng.OneIn(2)) {
            rect.left = INT32_MIN, rect.right = INT32_MAX;
            rect.bottom = rect.top;
        } else {
            rect.top = INT32_MIN, rect.bottom = INT32_MAX;
            rect.right = rect.left;
        }
    }
    return rect;
}

int64_t Extent(int32_t low, int32_t high) { return high > low ? int64_t(high) - low : 0; }

// A row step for a buffer of these bounds: tight, padded (odd pads too),
// upwards, or far apart.
int32_t AnyRowBytes(Rng& rng, const BufferRect& bounds)
{
    int64_t width = Extent(bounds.left, bounds.right), height = Extent(bounds.top, bounds.bottom);
    if (width > 0x1000 || height == 0)
        return rng.OneIn(2) ? 0 : AnyValue(rng);  // no pixels: any step will do
    int64_t tight = width * 4;
    int64_t step;
    switch (rng.Below(5)) {
    case 0: return 0;
    case 1: step = tight; break;
    case 2: step = tight + rng.Between(1, 13); break;
    case 3: step = rng.OneIn(2) ? 65536 : 65535; break;
    default: step = tight + 4 * rng.Between(1, 8); break;
    }
    if (height > 1 && rng.OneIn(3))
        step = -step;
    return int32_t(step);
}

// The source: the destination's bounds, or smaller, larger, shifted or empty.
BufferRect SourceBoundsFor(Rng& rng, const BufferRect& dest)
{
    switch (rng.Below(5)) {
    case 0:
    case 1: return dest;
    case 2: {  // smaller by up to 2 in each direction
        BufferRect r = dest;
        if (r.right > r.left) r.right -= int32_t(rng.Between(0, int32_t(Extent(r.left, r.right) < 2 ? Extent(r.left, r.right) : 2)));
        if (r.bottom > r.top) r.bottom -= int32_t(rng.Between(0, int32_t(Extent(r.top, r.bottom) < 2 ? Extent(r.top, r.bottom) : 2)));
        return r;
    }
    default: return AnyRect(rng, 7, 5);
    }
}

int32_t AnyTime(Rng& rng, int32_t frameDuration)
{
    switch (rng.Below(5)) {
    case 0: return AnyValue(rng);
    case 1: return int32_t(uint32_t(rng.Next()));
    case 2: return rng.Between(0, 1000000);
    case 3: return rng.Between(-1000, 1000);
    default: return int32_t(uint32_t(frameDuration) * uint32_t(rng.Between(0, 4000)));  // on a frame
    }
}

StressCase RandomCase(bool blend, uint64_t seed, uint64_t index)
{
    Rng rng = CaseRng(seed, index, blend);
    StressCase c{};
    c.blend = blend;
    c.hasBlock = !rng.OneIn(16);
    c.block[0] = FieldValue(rng, 1, 12);
    c.block[1] = FieldValue(rng, 0, 300);
    c.block[2] = FieldValue(rng, -5, 105);
    c.block[3] = FieldValue(rng, -5, 105);
    c.timeScale = rng.OneIn(2) ? kEdges[rng.Below(7)] : AnyValue(rng);
    switch (rng.Below(4)) {
    case 0: c.frameDuration = AnyValue(rng); break;
    case 1: c.frameDuration = kEdges[rng.Below(7)]; break;
    default: c.frameDuration = rng.Between(1, 120); break;
    }
    c.currentTime = AnyTime(rng, c.frameDuration);
    static const uint16_t kFlags[] = {0, 0x100, 0x200, 0x300, 0xFCFF, 0xFFFF};
    c.sizeFlags = rng.OneIn(2) ? kFlags[rng.Below(6)] : uint16_t(rng.Next());
    c.callbackData = rng.OneIn(4) ? uint32_t(kEdges[rng.Below(7)]) : uint32_t(rng.Next());
    c.unreadFill = uint8_t(rng.Next());
    c.destBounds = AnyRect(rng, 6, 4);
    c.destRowBytes = AnyRowBytes(rng, c.destBounds);
    c.sourceBounds = SourceBoundsFor(rng, c.destBounds);
    c.sourceRowBytes = AnyRowBytes(rng, c.sourceBounds);
    c.failNewBuffer = rng.OneIn(8);
    return c;
}

// Random cases against one library, until the count is reached.
void Stress(bool blend)
{
    ASSERT_TRUE(Library(blend).Loaded()) << Library(blend).Path();
    std::string context;
    FaultReporter faults(&context);
    StressHost host;
    const uint64_t seed = StressSeed();
    const uint64_t calls = EnvNumber("STRESS_CALLS", 100000);
    struct {
        uint64_t earlierFrames = 0, longestTrail = 0, withoutScratch = 0;
    } reached;
    printf("%s: %" PRIu64 " calls, seed %s (STRESS_SEED=%s repeats the run)\n", blend ? "Lindqvar" : "Oskeret",
           calls, SeedText(seed).c_str(), SeedText(seed).c_str());
    fflush(stdout);
    for (uint64_t index = 0; index < calls; ++index) {
        StressCase c = RandomCase(blend, seed, index);
        context = "execute, seed " + SeedText(seed) + ", call " + std::to_string(index) +
                  ", as a row of kKnownCases:\n" + Row(c);
        std::string wrong = RunCase(host, c);
        ASSERT_EQ(wrong, "") << context;
        size_t frames = host.host.FrameTimes().size();
        reached.earlierFrames += frames > 0;
        reached.longestTrail += frames == 255;
        reached.withoutScratch += c.failNewBuffer && !host.host.CallsOf(Service::NewBuffer).empty();
    }
    printf("%" PRIu64 " calls asked for earlier frames (%" PRIu64 " for 255 of them), %" PRIu64
           " got no scratch buffer\n",
           reached.earlierFrames, reached.longestTrail, reached.withoutScratch);
    // The generator must keep reaching the renderers' paths, or the run proves little.
    EXPECT_GT(reached.earlierFrames, calls / 20);
    EXPECT_GT(reached.withoutScratch, calls / 100);
    if (blend) {
        EXPECT_GT(reached.longestTrail, calls / 1000);
    }
}

TEST(StressRender, LindqvarRandomRecords) { Stress(true); }

TEST(StressRender, OskeretRandomRecords) { Stress(false); }

// Cases worth keeping: the edges the renderers guard against, and any case a
// random run has found. Columns as in StressCase.
constexpr bool kBlend = true, kHold = false;
const StressCase kKnownCases[] = {
    // zero hold period, zero frame span, a product whose low 32 bits are 0
    {kHold, true, {0, 0, 0, 0}, 700, 600, 100, 0, 0, 0xcc, {0, 0, 4, 3}, 0, {0, 0, 4, 3}, 0, false},
    {kHold, true, {8, 0, 0, 0}, 700, 600, 0, 0x100, 0, 0xcc, {0, 0, 4, 3}, 0, {0, 0, 4, 3}, 0, false},
    {kHold, true, {65536, 0, 0, 0}, 700, 600, 65536, 0, 0, 0xcc, {0, 0, 4, 3}, 0, {0, 0, 4, 3}, 0, false},
    {kHold, true, {32768, 0, 0, 0}, 700, 600, 65536, 0x300, 0, 0xcc, {0, 0, 4, 3}, 0, {0, 0, 4, 3}, 0, false},
    // the most negative time, and a frame span of INT32_MIN
    {kHold, true, {8, 0, 0, 0}, INT32_MIN, 600, 100, 0x200, 0, 0xcc, {0, 0, 4, 3}, 0, {0, 0, 4, 3}, 0, false},
    {kHold, true, {3, 0, 0, 0}, INT32_MAX, 600, 0x40000000, 0x100, 0, 0xcc, {0, 0, 4, 3}, 0, {0, 0, 4, 3}, 0, false},
    // no scratch buffer to be had
    {kHold, true, {8, 0, 0, 0}, 700, 600, 100, 0, 0, 0xcc, {0, 0, 4, 3}, 0, {0, 0, 4, 3}, 0, true},
    {kBlend, true, {1, 255, 100, 0}, INT32_MAX, 600, 1, 0, 0, 0xcc, {0, 0, 4, 3}, 0, {0, 0, 4, 3}, 0, true},
    // a source smaller than the destination, strides that differ, upwards too
    {kHold, true, {8, 0, 0, 0}, 0, 600, 100, 0, 0, 0xcc, {0, 0, 5, 4}, 65536, {0, 0, 3, 2}, -13, false},
    {kBlend, true, {4, 4, 20, 5}, 400, 600, 20, 0, 0, 0xcc, {0, 0, 5, 4}, -21, {0, 0, 2, 1}, 0, false},
    // bounds at the ends of the range, inverted, or spanning it with no pixels
    {kBlend, true, {4, 4, 20, 5}, 400, 600, 20, 0, 0, 0xcc, {INT32_MAX - 3, INT32_MAX - 2, INT32_MAX, INT32_MAX}, 0, {INT32_MIN, INT32_MIN, INT32_MIN + 3, INT32_MIN + 2}, 0, false},
    {kHold, true, {8, 0, 0, 0}, 150, 600, 100, 0, 0, 0xcc, {INT32_MIN, 0, INT32_MAX, 0}, 0, {INT32_MIN, 0, INT32_MAX, 0}, 0, false},
    {kBlend, true, {4, 4, 20, 5}, 400, 600, 20, 0, 0, 0xcc, {0, INT32_MIN, 0, INT32_MAX}, INT32_MIN, {0, 0, 5, 3}, 0, false},
    {kBlend, true, {4, 4, 20, 5}, 400, 600, 20, 0, 0, 0xcc, {INT32_MAX, 0, INT32_MIN, 3}, 0, {0, 0, 5, 3}, 0, false},
    // the longest trail, the furthest reach, and a count of INT32_MAX
    {kBlend, true, {1, INT32_MAX, 1, 99}, INT32_MAX, 600, 1, 0x300, 0, 0xcc, {0, 0, 1, 1}, 0, {0, 0, 1, 1}, 0, false},
    {kBlend, true, {65535, 255, 50, 50}, INT32_MAX, 600, INT32_MAX, 0x100, 0, 0xcc, {0, 0, 2, 2}, 0, {0, 0, 2, 2}, 0, false},
    {kBlend, true, {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MAX}, INT32_MAX, INT32_MIN, -1, 0xffff, 0, 0xcc, {0, 0, 2, 2}, 0, {0, 0, 2, 2}, 0, false},
    // no parameter block yet
    {kBlend, false, {0, 0, 0, 0}, 400, 600, 20, 0, 0, 0xcc, {0, 0, 5, 3}, 0, {0, 0, 5, 3}, 0, false},
    {kHold, false, {0, 0, 0, 0}, 700, 600, 100, 0, 0, 0xcc, {0, 0, 5, 3}, 0, {0, 0, 5, 3}, 0, false},
};

TEST(StressRender, KnownCases)
{
    std::string context;
    FaultReporter faults(&context);
    StressHost host;
    for (const StressCase& c : kKnownCases) {
        context = "execute of\n" + Row(c);
        EXPECT_EQ(RunCase(host, c), "") << context;
    }
}

}  // namespace
