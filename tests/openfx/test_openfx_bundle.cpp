// The bundle through the test host over HostSupport: what a host lists of
// it, the mix at each depth by values worked out by hand, the frames-needed
// answer against the frames fetched, every image released on every path;
// and the wrapper's arithmetic of clip times by tables.
#include <math.h>
#include <string.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "../../openfx/clip_timing.h"
#include "ofx_test_host.h"

static const char kLindqvar[] = "com.tolvaneth.lindqvar";
static const char kOskeret[] = "com.tolvaneth.oskeret";

TEST(ClipTiming, FramesOfTimes)
{
    struct Case {
        double start, clipRate, outputRate, time;
        int64_t frame;
    };
    // Columns: the clip's first time, its rate, the output's rate, a time, the clip's frame there.
    const Case cases[] = {
        {0, 25, 25, 0, 0},          {0, 25, 25, 7, 7},          {100, 25, 25, 107, 7},
        {100, 25, 25, 99, -1},      {0, 25, 25, 6.5, 6},        {0, 25, 25, 7 - 1e-9, 7},
        {0, 50, 25, 3, 6},          {0, 25, 50, 3, 1},          {-10, 25, 25, -3, 7},
        {0, 0, 25, 4, 4},           {0, NAN, 25, 4, 4},         {0, 25, 25, 1e300, INT64_MAX / 4},
    };
    for (const Case& c : cases) {
        ClipTiming timing = TimingOf(c.start, c.clipRate, c.outputRate);
        EXPECT_EQ(FrameAt(timing, c.time), c.frame)
            << "start " << c.start << ", rates " << c.clipRate << "/" << c.outputRate << ", time " << c.time;
        if (c.frame >= 0 && c.frame < 1000) {
            EXPECT_EQ(FrameAt(timing, TimeOfFrame(timing, c.frame)), c.frame) << "back from frame " << c.frame;
        }
    }
}

TEST(ClipTiming, FieldPositions)
{
    struct Case {
        const char* field;
        const char* order;
        int64_t frame, position;
    };
    // Columns: the field rendered, the clip's field order, the frame, the renderer's position.
    const Case cases[] = {
        {kOfxImageFieldNone, kOfxImageFieldNone, 5, 5},   {kOfxImageFieldBoth, kOfxImageFieldUpper, 5, 5},
        {kOfxImageFieldUpper, kOfxImageFieldUpper, 5, 10}, {kOfxImageFieldLower, kOfxImageFieldUpper, 5, 11},
        {kOfxImageFieldLower, kOfxImageFieldLower, 5, 10}, {kOfxImageFieldUpper, kOfxImageFieldLower, 5, 11},
        {kOfxImageFieldUpper, kOfxImageFieldNone, 0, 0},   {kOfxImageFieldLower, kOfxImageFieldNone, 0, 1},
    };
    for (const Case& c : cases) {
        int64_t position = PositionOf(c.frame, RoleOf(c.field, c.order));
        EXPECT_EQ(position, c.position) << c.field << " of a clip " << c.order << ", frame " << c.frame;
        bool fields = RoleOf(c.field, c.order) != kNoFields;
        EXPECT_EQ(FrameOfPosition(position, fields), c.frame) << c.field << " of a clip " << c.order;
    }
}

// A clip of frames of one pixel value each, RGBA alike.
static HostClip FlatClip(const std::vector<std::vector<uint8_t>>& pixels, const char* depth, double start = 0)
{
    HostClip clip;
    clip.width = uint32_t(pixels[0].size());
    clip.height = 1;
    clip.depth = depth;
    clip.start = start;
    for (const std::vector<uint8_t>& frame : pixels) {
        std::vector<uint8_t> bytes;
        for (uint8_t v : frame)
            bytes.insert(bytes.end(), 4, v);
        clip.frames.push_back(bytes);
    }
    return clip;
}

static std::unique_ptr<OfxTestSession> Open(const char* identifier, const HostClip& clip, const ParamKeys& keys)
{
    std::string error;
    std::unique_ptr<OfxTestSession> session = OpenSession(OFX_PLUGIN_PATH, identifier, clip, keys, &error);
    EXPECT_TRUE(session) << error;
    return session;
}

static OfxRectI Whole(const OfxTestSession& session)
{
    return OfxRectI{0, 0, int(session.Width()), int(session.Height())};
}

TEST(Bundle, WhatAHostLists)
{
    struct Param {
        const char* name;
        int defaultValue, minimum, maximum;
        const char* labelStart;
    };
    struct Case {
        const char* identifier;
        const char* labelParts[3];
        std::vector<Param> params;
    };
    // The .prm's fields: defaults and bounds as its dialog keeps them.
    const Case cases[] = {
        {kLindqvar, {"Lindqvar", "残像", "Trail"},
         {{"interval", 4, 1, 65535, "間隔"}, {"count", 4, 1, 255, "個数"}, {"startLevel", 20, 0, 100, "最初の濃さ"},
          {"endLevel", 5, 0, 100, "最後の濃さ"}}},
        {kOskeret, {"Oskeret", "コマ落とし", "Frame hold"}, {{"interval", 8, 1, 65535, "更新間隔"}}},
    };
    for (const Case& c : cases) {
        auto session = Open(c.identifier, FlatClip({{0}}, kOfxBitDepthByte), {});
        ASSERT_TRUE(session);
        EXPECT_EQ(session->PluginVersion(0), 1) << c.identifier;
        EXPECT_EQ(session->PluginVersion(1), 1) << c.identifier;
        EXPECT_EQ(session->EffectString(kOfxImageEffectPluginPropGrouping), "Tolvaneth") << c.identifier;
        std::string label = session->EffectString(kOfxPropLabel);
        for (const char* part : c.labelParts)
            EXPECT_NE(label.find(part), std::string::npos) << c.identifier << " label " << label << " lacks " << part;
        EXPECT_EQ(session->EffectInt(kOfxImageEffectPropTemporalClipAccess), 1) << c.identifier;
        EXPECT_EQ(session->EffectString(kOfxImageEffectPluginRenderThreadSafety), kOfxImageEffectRenderFullySafe);
        std::vector<std::string> depths;
        for (int i = 0; i < 3; ++i)
            depths.push_back(session->EffectString(kOfxImageEffectPropSupportedPixelDepths, i));
        EXPECT_EQ(depths, (std::vector<std::string>{kOfxBitDepthByte, kOfxBitDepthShort, kOfxBitDepthFloat}));
        std::vector<std::string> names;
        for (const Param& param : c.params)
            names.push_back(param.name);
        ASSERT_EQ(session->ParamNames(), names) << c.identifier;
        for (const Param& param : c.params) {
            EXPECT_EQ(session->ParamInt(param.name, kOfxParamPropDefault), param.defaultValue) << param.name;
            EXPECT_EQ(session->ParamInt(param.name, kOfxParamPropMin), param.minimum) << param.name;
            EXPECT_EQ(session->ParamInt(param.name, kOfxParamPropMax), param.maximum) << param.name;
            EXPECT_EQ(session->ParamInt(param.name, kOfxParamPropAnimates), 1) << param.name;
            EXPECT_EQ(session->ParamString(param.name, kOfxPropLabel).rfind(param.labelStart, 0), 0u) << param.name;
        }
    }
}

// Reads the output's samples at its depth as numbers.
static std::vector<double> Samples(const std::vector<uint8_t>& out, const char* depth)
{
    std::vector<double> samples;
    size_t bytes = DepthBytes(depth);
    for (size_t at = 0; at + bytes <= out.size(); at += bytes) {
        if (bytes == 1) {
            samples.push_back(out[at]);
        } else if (bytes == 2) {
            uint16_t v;
            memcpy(&v, &out[at], 2);
            samples.push_back(v);
        } else {
            float v;
            memcpy(&v, &out[at], 4);
            samples.push_back(v);
        }
    }
    return samples;
}

TEST(Bundle, MixByHand)
{
    struct Case {
        const char* identifier;
        ParamKeys keys;
        std::vector<uint8_t> earlier, current;  // frame 0's pixels and frame 1's, rendered at frame 1
        std::vector<double> u8, u16, f32;       // each pixel, worked out by hand
    };
    // 50 % is level 128 of 256, 20 % is 51 (20 * 256 / 100, floored). 8 and 16
    // bits floor (s * level + d * (256 - level)) / 256; float does not round.
    const Case cases[] = {
        {kLindqvar, {{"interval", {{0, 1}}}, {"count", {{0, 1}}}, {"startLevel", {{0, 50}}}, {"endLevel", {{0, 50}}}},
         {255, 0, 200}, {0, 255, 100},
         {127, 127, 150},                  // 255 * 128 / 256 = 127.5; 300 * 128 / 256 = 150
         {32767, 32767, 38550},            // 65535 * 128 / 256 = 32767.5; (51400 + 25700) / 2
         {0.5, 0.5, 300.0 / 255 / 2}},
        {kLindqvar, {{"interval", {{0, 1}}}, {"count", {{0, 1}}}, {"startLevel", {{0, 20}}}, {"endLevel", {{0, 20}}}},
         {255, 0}, {10, 255},
         {58, 204},                        // (255 * 51 + 10 * 205) / 256 = 58.8; 255 * 205 / 256 = 204.2
         {15113, 52479},                   // (65535 * 51 + 2570 * 205) / 256 = 15113.8; 65535 * 205 / 256 = 52479.5
         {(51 + 10.0 / 255 * 205) / 256, 205.0 / 256}},
        // A hold copies its hold point, bit for bit.
        {kOskeret, {{"interval", {{0, 2}}}}, {37, 255}, {0, 1}, {37, 255}, {37 * 257, 65535}, {37.0 / 255, 1.0}},
    };
    for (const Case& c : cases) {
        for (const char* depth : {kOfxBitDepthByte, kOfxBitDepthShort, kOfxBitDepthFloat}) {
            auto session = Open(c.identifier, FlatClip({c.earlier, c.current}, depth), c.keys);
            ASSERT_TRUE(session);
            std::vector<uint8_t> out;
            ASSERT_EQ(session->Render(1, kOfxImageFieldNone, Whole(*session), &out).status, kOfxStatOK);
            std::vector<double> samples = Samples(out, depth);
            const std::vector<double>& expected = depth == std::string(kOfxBitDepthByte) ? c.u8
                                                  : depth == std::string(kOfxBitDepthShort) ? c.u16
                                                                                              : c.f32;
            for (size_t pixel = 0; pixel < expected.size(); ++pixel)
                for (int channel = 0; channel < 4; ++channel)
                    EXPECT_NEAR(samples[pixel * 4 + channel], expected[pixel], depth == std::string(kOfxBitDepthFloat) ? 1e-6 : 0)
                        << c.identifier << " at " << depth << ", pixel " << pixel << " channel " << channel;
        }
    }
}

TEST(Bundle, FramesNeededAreTheFramesFetched)
{
    struct Case {
        const char* identifier;
        ParamKeys keys;
        double rate;  // the clip's; the output's is 25
        double time;
        std::vector<double> needed;  // in the order answered
    };
    // The clip starts at time 100: frames before it are left out.
    const Case cases[] = {
        {kLindqvar, {{"interval", {{0, 2}}}, {"count", {{0, 3}}}}, 25, 107, {101, 103, 105, 107}},
        {kLindqvar, {{"interval", {{0, 2}}}, {"count", {{0, 3}}}}, 25, 103, {101, 103}},
        {kLindqvar, {{"interval", {{0, 2}}}, {"count", {{0, 3}}}}, 25, 100, {100}},
        // At 50 frames a second, two frames in each unit of the output's time: frame 6 and 4, 2, 0.
        {kLindqvar, {{"interval", {{0, 2}}}, {"count", {{0, 3}}}}, 50, 103, {100, 101, 102, 103}},
        // Keyed: the count at the time asked.
        {kLindqvar, {{"interval", {{0, 1}}}, {"count", {{0, 1}, {105, 3}}}}, 25, 104, {103, 104}},
        {kLindqvar, {{"interval", {{0, 1}}}, {"count", {{0, 1}, {105, 3}}}}, 25, 106, {103, 104, 105, 106}},
        {kOskeret, {{"interval", {{0, 4}}}}, 25, 106, {104, 106}},
        {kOskeret, {{"interval", {{0, 4}}}}, 25, 104, {104}},
    };
    std::vector<std::vector<uint8_t>> frames(10, std::vector<uint8_t>{9});
    for (const Case& c : cases) {
        HostClip clip = FlatClip(frames, kOfxBitDepthByte, 100);
        clip.rate = c.rate;
        auto session = Open(c.identifier, clip, c.keys);
        ASSERT_TRUE(session);
        EXPECT_EQ(session->FramesNeeded(c.time), c.needed) << c.identifier << " at " << c.time;
        std::vector<uint8_t> out;
        RenderRecord record = session->Render(c.time, kOfxImageFieldNone, Whole(*session), &out);
        EXPECT_EQ(record.status, kOfxStatOK);
        std::vector<double> asked = record.asked;
        std::sort(asked.begin(), asked.end());
        asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
        EXPECT_EQ(asked, c.needed) << c.identifier << " at " << c.time << ": asked of the clip";
        HostCounts counts = session->Counts();
        EXPECT_EQ(counts.made, counts.released) << c.identifier << " at " << c.time;
        EXPECT_EQ(counts.made, long(record.asked.size()) + 1) << "the sources and the output, each once";
    }
}

TEST(Bundle, ImagesReleasedOnEveryPath)
{
    // A trail over frames 0 (255), 1 (100) and 2 (0), interval 1, count 2, at 50 %: frame 1
    // laid over 2 gives 100 * 128 / 256 = 50, then frame 0 over that (255 + 50) * 128 / 256 = 152.
    ParamKeys keys = {{"interval", {{0, 1}}}, {"count", {{0, 2}}}, {"startLevel", {{0, 50}}}, {"endLevel", {{0, 50}}}};
    struct Case {
        const char* fault;
        double missingTime;
        const char* wrongDepthAt;
        OfxStatus status;
        int value;  // frame 2's pixel, when rendered
    };
    const Case cases[] = {
        {"none", -1e9, "", kOfxStatOK, 152},
        // A frame the host cannot give: the current one stands in for it.
        {"frame 0 missing", 0, "", kOfxStatOK, 25},   // 50, then the current 0 over it: 50 * 128 / 256
        {"frame 1 missing", 1, "", kOfxStatOK, 127},  // 0 over 0, then 255 * 128 / 256
        {"frame 0 at another depth", -1e9, "0", kOfxStatFailed, -1},
        {"the current frame missing", 2, "", kOfxStatFailed, -1},
    };
    for (const Case& c : cases) {
        HostClip clip = FlatClip({{255}, {100}, {0}}, kOfxBitDepthByte);
        clip.missingTime = c.missingTime;
        clip.wrongDepthAt = c.wrongDepthAt;
        auto session = Open(kLindqvar, clip, keys);
        ASSERT_TRUE(session);
        std::vector<uint8_t> out;
        RenderRecord record = session->Render(2, kOfxImageFieldNone, Whole(*session), &out);
        EXPECT_EQ(record.status, c.status) << c.fault;
        if (c.value >= 0) {
            EXPECT_EQ(out[0], c.value) << c.fault;
        } else {
            EXPECT_FALSE(session->Messages().empty()) << c.fault << ": a line in the host's log";
        }
        HostCounts counts = session->Counts();
        EXPECT_EQ(counts.made, counts.released) << c.fault;
    }
}

TEST(Bundle, WritesOnlyTheRowsAsked)
{
    // A 3x4 clip, a trail of one step at 50 % over frame 0 (200) at frame 1
    // (100): 150 wherever the plug-in renders, the sentinel elsewhere.
    ParamKeys keys = {{"interval", {{0, 1}}}, {"count", {{0, 1}}}, {"startLevel", {{0, 50}}}, {"endLevel", {{0, 50}}}};
    struct Case {
        const char* label;
        const char* field;
        OfxRectI window;       // rows from the bottom
        const char* expected;  // rows top down, '#' rendered, '.' left alone
    };
    const Case cases[] = {
        {"whole frame", kOfxImageFieldNone, {0, 0, 3, 4}, "### ### ### ###"},
        // The upper field is rows 1 and 3 from the bottom: the top row and the third.
        {"upper field", kOfxImageFieldUpper, {0, 0, 3, 4}, "### ... ### ..."},
        {"lower field", kOfxImageFieldLower, {0, 0, 3, 4}, "... ### ... ###"},
        {"a window", kOfxImageFieldNone, {1, 1, 3, 3}, "... .## .## ..."},
        {"the upper field of a window", kOfxImageFieldUpper, {1, 1, 3, 3}, "... ... .## ..."},
    };
    for (const Case& c : cases) {
        HostClip clip = FlatClip({{200, 200, 200}, {100, 100, 100}}, kOfxBitDepthByte);
        for (auto& frame : clip.frames) {
            std::vector<uint8_t> rows;
            for (int row = 0; row < 4; ++row)
                rows.insert(rows.end(), frame.begin(), frame.end());
            frame = rows;
        }
        clip.height = 4;
        clip.fieldOrder = c.field == std::string(kOfxImageFieldNone) ? kOfxImageFieldNone : kOfxImageFieldUpper;
        auto session = Open(kLindqvar, clip, keys);
        ASSERT_TRUE(session);
        std::vector<uint8_t> out(3 * 4 * 4, 0xa5);
        ASSERT_EQ(session->Render(1, c.field, c.window, &out).status, kOfxStatOK) << c.label;
        std::string got;
        for (int row = 0; row < 4; ++row) {
            if (row)
                got += ' ';
            for (int x = 0; x < 3; ++x) {
                uint8_t v = out[size_t(row * 3 + x) * 4];
                got += v == 150 ? '#' : v == 0xa5 ? '.' : '?';
            }
        }
        EXPECT_EQ(got, c.expected) << c.label;
    }
}
