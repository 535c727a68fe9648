// --rate as users type it, and the time base the filter's record then carries,
// frames or fields.
#include <gtest/gtest.h>

#include <string>

#include "frame_rate.h"
#include "render_session.h"

namespace {

TEST(FrameRates, TimeBasesOfTheRates)
{
    struct {
        const char* rate;
        bool fields;
        int32_t timeScale, frameDuration;
    } const cases[] = {
        // The editor's rates keep its time bases, however the decimal is spelled.
        {"24", false, 600, 25},   {"24", true, 1200, 25}, {"25", true, 600, 12},   {"29.97", false, 2997, 100},
        {"29.97", true, 2997, 50}, {"30", true, 600, 10},  {"59.94", true, 2997, 25}, {"60", false, 600, 10},
        {"25.0", false, 600, 24}, {"029.970", false, 2997, 100}, {"50.000", true, 600, 6},
        // Rationals as written.
        {"30000/1001", false, 30000, 1001}, {"30000/1001", true, 60000, 1001}, {"25/1", false, 25, 1},
        {"24000/1001", true, 48000, 1001}, {"50/2", false, 50, 2}, {"1000000/1001", true, 2000000, 1001},
        // Decimals within rounding of n*1000/1001.
        {"23.976", false, 24000, 1001}, {"23.98", false, 24000, 1001}, {"47.952", false, 48000, 1001},
        {"119.88", true, 240000, 1001}, {"23.976023976", false, 24000, 1001}, {"14.985", false, 15000, 1001},
        // Any other decimal exactly; one place is never taken for n*1000/1001,
        // though 59.9 and 99.9 lie within its rounding of 60 and 100.
        {"12.5", false, 25, 2}, {"12.5", true, 25, 1}, {"12.50", false, 25, 2}, {"48", false, 48, 1},
        {"1.0", false, 1, 1}, {"23.9", false, 239, 10}, {"23.97", false, 2397, 100}, {"0.5", false, 1, 2},
        {".5", false, 1, 2}, {"33.333", false, 33333, 1000}, {"59.9", false, 599, 10}, {"99.9", false, 999, 10},
        {"59.9", true, 599, 5},
    };
    for (auto& c : cases) {
        FrameRate rate;
        std::string error;
        ASSERT_TRUE(ParseFrameRate(c.rate, &rate, &error)) << error;
        EXPECT_EQ(rate.name, c.rate);
        TimeBase base = TimeBaseFor(rate, c.fields);
        EXPECT_EQ(base.timeScale, c.timeScale) << c.rate << (c.fields ? " fields" : "");
        EXPECT_EQ(base.frameDuration, c.frameDuration) << c.rate << (c.fields ? " fields" : "");
        // A frame lasts as long in seconds whether or not it is split into fields.
        EXPECT_EQ(int64_t(base.FramePeriod()) * rate.timeScale, int64_t(rate.frameDuration) * base.timeScale)
            << c.rate;
    }
}

TEST(FrameRates, RatesTheHostsClockCannotTakeAreRefused)
{
    struct {
        const char* rate;
        const char* message;
    } const cases[] = {
        {"fast", "not a frame rate such as"}, {"", "not a frame rate such as"}, {"25.", "not a frame rate such as"},
        {"-25", "not a frame rate such as"}, {"2.5e1", "not a frame rate such as"}, {"30000/", "not a frame rate"},
        {"/1001", "not a frame rate"}, {"25/1/1", "not a frame rate"}, {"25 ", "not a frame rate"},
        {"0", "above 0"}, {"0.000", "above 0"}, {"0/1", "above 0"}, {"25/0", "above 0"},
        {"30000/1002", "too fine"}, {"1000001/1", "too fine"}, {"9.87654", "too fine"},
        {"23.9761", "too fine"}, {"0.0000000001", "not a frame rate"},
    };
    for (auto& c : cases) {
        FrameRate rate;
        std::string error;
        EXPECT_FALSE(ParseFrameRate(c.rate, &rate, &error)) << c.rate;
        EXPECT_EQ(error.rfind(std::string("--rate ") + c.rate + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.rate << ": " << error;
    }
}

}  // namespace
