// Lindqvar's settings dialog, opened through setup and used as a user uses it:
// typing and arrow keys. What both dialogs do alike (the ways out, the About
// box, notifications that change nothing) is in test_settings_dialogs.cpp.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>
#include <string.h>

#include "../blend/blend_ids.h"
#include "../plugin/resource_ids.h"
#include "testhost/dialog_driver.h"
#include "testhost/fake_host.h"
#include "testhost/plugin_library.h"

namespace {

// Drives the plugin's setup dialog through a fake host and holds three things against each other:
// the texts of the fields, the duration text and the parameter block the host keeps. A test hands
// a script to Setup, which runs it on the open dialog; the script types, presses keys or sends
// commands, reads the block back through Stored, and ends by clicking OK or Cancel. Edits are
// expected in the block at once, not only after OK. The library is loaded on first use and shared
// by the tests, while each test gets a host of its own.
const PluginLibrary& Lindqvar()
{
    static PluginLibrary library("Lindqvar.prm");
    return library;
}

// BlendParams as the host holds it, read unsigned.
struct Blend {
    // Four 32-bit values in the order of the block. Poke copies the struct over the block as raw
    // bytes, so a member added, moved or resized here would put values in the wrong place.
    uint32_t interval, count, startLevel, endLevel;
    bool operator==(const Blend& other) const
    {
        return interval == other.interval && count == other.count && startLevel == other.startLevel &&
               endLevel == other.endLevel;
    }
};
// gtest finds this by argument lookup and uses it in failure messages and in PrintToString;
// without it a mismatch would be shown as raw bytes.
void PrintTo(const Blend& blend, std::ostream* out)
{
    *out << "{" << blend.interval << ", " << blend.count << ", " << blend.startLevel << ", " << blend.endLevel
         << "}";
}
const Blend kDefaults = {4, 4, 20, 5};

// A value by its place in the block: 0 interval, 1 count, 2 start level, 3 end level.
uint32_t& At(Blend& blend, int field)
{
    // The table must keep the order of kFields, since tests use one index for both the edit field
    // and the value. Only 0 to 3 are valid; nothing checks the index.
    uint32_t* values[] = {&blend.interval, &blend.count, &blend.startLevel, &blend.endLevel};
    return *values[field];
}

// The four edit fields, in block order.
const int kFields[] = {IDC_INTERVAL, IDC_COUNT, IDC_START_LEVEL, IDC_END_LEVEL};
using Texts = std::vector<std::string>;

Texts FieldTexts(const DialogWindow& dialog)
{
    Texts texts;
    for (int id : kFields)
        texts.push_back(dialog.Text(id));
    return texts;
}

class BlendDialog : public testing::Test {
protected:
    FakeHost host;

    // A fatal failure in SetUp makes gtest skip the test body, so no test calls into a library
    // that did not load.
    void SetUp() override { ASSERT_TRUE(Lindqvar().Loaded()) << Lindqvar().Path(); }

    void Store(const Blend& blend)
    {
        host.SetParamsHandle(host.NewBlock({blend.interval, blend.count, blend.startLevel, blend.endLevel}));
    }
    Blend Stored() const
    {
        // Asked of the host at each call, because setup can install a block where there was none,
        // as on a first setup.
        HostHandle params = host.ParamsHandle();
        return {host.BlockValue(params, 0), host.BlockValue(params, 1), host.BlockValue(params, 2),
                host.BlockValue(params, 3)};
    }
    // Changes the block behind the dialog's back, as no field does.
    void Poke(const Blend& blend) { memcpy(*host.ParamsHandle(), &blend, sizeof blend); }

    // The result tells how the dialog was left: 0 after OK, 1 after Cancel. Scripts capture locals
    // by reference, which holds because they run before this returns.
    short Setup(DialogScript script) { return RunSetup(Lindqvar(), host, std::move(script)); }
};

TEST_F(BlendDialog, FirstSetupShowsTheDefaults)
{
    short result = Setup([&](DialogWindow& dialog) {
        EXPECT_EQ(dialog.Caption(), L"Lindqvar設定");
        EXPECT_EQ(FieldTexts(dialog), (Texts{"4", "4", "20", "5"}));
        EXPECT_EQ(dialog.Text(IDC_DURATION), "0.53");  // 16 frames at 30 fps
        EXPECT_TRUE(dialog.Enabled(IDC_END_LEVEL));
        EXPECT_TRUE(dialog.Focused(IDC_INTERVAL));
        dialog.Click(IDOK);
    });
    EXPECT_EQ(result, 0);
    // Nothing was stored before this setup, so the block read here is one that setup made and gave
    // to the host.
    EXPECT_EQ(Stored(), kDefaults);
}

TEST_F(BlendDialog, DurationTextForEachTimeBase)
{
    // The record is read anew for every text, so one dialog serves the table.
    struct Case {
        // Units per second and units per frame. The duration is interval x count x frameDuration /
        // timeScale seconds: 4 x 4 x 20 / 600 = 0.533, shown as 0.53.
        int32_t timeScale, frameDuration;
        const char *interval, *count, *text;
    };
    // Hundredths are cut off, not rounded: 2 frames at 600/20 last 0.0666 seconds and must read
    // 0.06. A change to rounding would fail that row first.
    const Case cases[] = {
        // 30 fps
        {600, 20, "1", "1", "0.03"}, {600, 20, "1", "2", "0.06"}, {600, 20, "4", "4", "0.53"},
        {600, 20, "3", "7", "0.70"}, {600, 20, "30", "1", "1.00"}, {600, 20, "10", "10", "3.33"},
        {600, 20, "25", "255", "212.50"}, {600, 20, "100", "100", "333.33"}, {600, 20, "65535", "1", "2184.50"},
        // 25 fps
        {600, 24, "1", "1", "0.04"}, {600, 24, "1", "2", "0.08"}, {600, 24, "4", "4", "0.64"},
        {600, 24, "3", "7", "0.84"}, {600, 24, "30", "1", "1.20"}, {600, 24, "10", "10", "4.00"},
        {600, 24, "25", "255", "255.00"}, {600, 24, "100", "100", "400.00"}, {600, 24, "65535", "1", "2621.40"},
        // 29.97 fps
        {2997, 100, "1", "1", "0.03"}, {2997, 100, "1", "2", "0.06"}, {2997, 100, "4", "4", "0.53"},
        {2997, 100, "3", "7", "0.70"}, {2997, 100, "30", "1", "1.00"}, {2997, 100, "10", "10", "3.33"},
        {2997, 100, "25", "255", "212.71"}, {2997, 100, "100", "100", "333.66"},
        {2997, 100, "65535", "1", "2186.68"},
        // The product at its last value below 2^32, then past it: the true reach, not a wrapped one.
        {600, 20, "65535", "32", "69904.00"}, {600, 20, "65535", "33", "72088.50"},
        {600, 20, "65535", "255", "557047.50"}, {600, 24, "65535", "255", "668457.00"},
        {2997, 100, "65535", "255", "557605.10"}, {600, 100, "65535", "255", "2785237.50"},
        // One unit per second: hundredths from 2^31 up, and seconds beyond 32 bits.
        {1, 2, "65535", "255", "33422850.00"}, {1, 0x7FFFFFFF, "65535", "255", "35887511905566975.00"},
        {1, 1000000000, "5", "1", "5000000000.00"},
        // No time base: no number of seconds.
        {0, 20, "4", "4", "-"},
        {600, 20, "4", "4", "0.53"},
    };
    short result = Setup([&](DialogWindow& dialog) {
        for (const Case& c : cases) {
            // Set before the typing, so that the text worked out for the typed values already uses
            // this time base.
            host.SetTimeBase(c.timeScale, c.frameDuration);
            dialog.Type(IDC_INTERVAL, c.interval);
            dialog.Type(IDC_COUNT, c.count);
            EXPECT_EQ(dialog.Text(IDC_DURATION), c.text) << c.interval << " x " << c.count << " frames at "
                                                         << c.timeScale << "/" << c.frameDuration;
        }
        dialog.Click(IDOK);
    });
    EXPECT_EQ(result, 0);
}

TEST_F(BlendDialog, FieldsAreClampedIntoTheBlockAndKeepTheirText)
{
    struct Case {
        int field;  // index into kFields and the block
        const char* text;
        // The clamped value, while the field keeps what was typed. Text that cannot be read counts
        // as 0 and is then raised to the minimum, which gives 1 for the interval and count and 0
        // for the levels.
        uint32_t stored;
    };
    const Case cases[] = {
        {0, "0", 1}, {0, "", 1}, {0, "abc", 1}, {0, "70000", 65535},
        {0, "3000000000", 65535},  // read unsigned: above the maximum, not below the minimum
        {0, "4294967296", 1},      // beyond 32 bits: unreadable, so 0
        {0, "65535", 65535}, {0, "1", 1}, {0, "12", 12},
        {1, "300", 255}, {1, "0", 1}, {1, "3000000000", 255}, {1, "255", 255}, {1, "7", 7},
        {2, "150", 100}, {2, "0", 0}, {2, "", 0}, {2, "3000000000", 100}, {2, "100", 100},
        {3, "150", 100}, {3, "0", 0}, {3, "", 0}, {3, "3000000000", 100}, {3, "33", 33},
    };
    short result = Setup([&](DialogWindow& dialog) {
        // Carried from case to case: a row changes one value and the other three must still hold
        // what earlier rows left, so an edit that spills into another value is caught.
        Blend expected = kDefaults;
        for (const Case& c : cases) {
            dialog.Type(kFields[c.field], c.text);
            At(expected, c.field) = c.stored;
            EXPECT_EQ(Stored(), expected) << "field " << c.field << " given \"" << c.text << "\"";
            EXPECT_EQ(dialog.Text(kFields[c.field]), c.text);
        }
        dialog.Click(IDOK);
    });
    EXPECT_EQ(result, 0);
}

TEST_F(BlendDialog, EndLevelFieldFollowsTheCount)
{
    Store({4, 1, 20, 5});
    short result = Setup([&](DialogWindow& dialog) {
        EXPECT_FALSE(dialog.Enabled(IDC_END_LEVEL)) << "one step, as stored";
        EXPECT_EQ(dialog.Text(IDC_DURATION), "0.13");

        dialog.Type(IDC_COUNT, "2");
        EXPECT_TRUE(dialog.Enabled(IDC_END_LEVEL));
        // 4 x 2 x 20 / 600 = 0.266, cut to 0.26.
        EXPECT_EQ(dialog.Text(IDC_DURATION), "0.26");

        dialog.Type(IDC_COUNT, "1");
        EXPECT_FALSE(dialog.Enabled(IDC_END_LEVEL));
        EXPECT_EQ(dialog.Text(IDC_DURATION), "0.13");

        // The arrow key changes the count without typing, and the end level field must follow that
        // path too.
        dialog.PressKey(IDC_COUNT, VK_UP);
        EXPECT_EQ(dialog.Text(IDC_COUNT), "2");
        EXPECT_TRUE(dialog.Enabled(IDC_END_LEVEL));

        dialog.Type(IDC_COUNT, "0");  // clamped to 1
        EXPECT_FALSE(dialog.Enabled(IDC_END_LEVEL));

        dialog.Type(IDC_INTERVAL, "9");  // only the count switches it
        EXPECT_FALSE(dialog.Enabled(IDC_END_LEVEL));
        EXPECT_TRUE(dialog.Enabled(IDC_END_SPIN)) << "the up-down is not switched";
        dialog.Click(IDOK);
    });
    EXPECT_EQ(result, 0);
    // The end level is still 5: disabling its field neither clears nor rewrites the stored value.
    EXPECT_EQ(Stored(), (Blend{9, 1, 20, 5}));
}

TEST_F(BlendDialog, StoredValuesOutOfRangeAreCorrectedOnOpeningAndStayAfterCancel)
{
    struct Case {
        Blend stored, corrected;
        // The fields show the stored numbers as they were, even out of range; only the block is
        // corrected.
        Texts shown;
        const char* duration;
    };
    // The durations follow the corrected values, not the shown ones: the first row counts 4 x 1
    // frames, 0.13 seconds, though its count field reads 0.
    const Case cases[] = {
        {{4, 0, 250, 5}, {4, 1, 100, 5}, {"4", "0", "250", "5"}, "0.13"},
        {{70000, 3000000000u, 3000000000u, 101}, {65535, 255, 100, 100},
         {"70000", "3000000000", "3000000000", "101"}, "557047.50"},
        {{0, 4000000000u, 0, 0}, {1, 255, 0, 0}, {"0", "4000000000", "0", "0"}, "8.50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.stored));
        Store(c.stored);
        short result = Setup([&](DialogWindow& dialog) {
            // Checked before any input, so the correction comes from opening the dialog alone.
            EXPECT_EQ(Stored(), c.corrected);
            EXPECT_EQ(FieldTexts(dialog), c.shown);
            EXPECT_EQ(dialog.Text(IDC_DURATION), c.duration);
            dialog.Click(IDCANCEL);
        });
        EXPECT_EQ(result, 1);
        // Cancel does not bring the out-of-range values back.
        EXPECT_EQ(Stored(), c.corrected);
    }
}

TEST_F(BlendDialog, WhileTheCountIsNotClampedYetTheDurationStaysSound)
{
    // The interval's notification runs first and sees the stored count, any
    // 32-bit value, whose product with the longest frames passes 64 bits.
    host.SetTimeBase(600, 0x7FFFFFFF);
    // 65535 x 4000000000 x (2^31 - 1) is about 5.6 x 10^23, far beyond 2^64, which is about 1.8 x
    // 10^19.
    Store({65535, 4000000000u, 20, 5});
    short result = Setup([&](DialogWindow& dialog) {
        EXPECT_EQ(Stored(), (Blend{65535, 255, 20, 5}));
        // With the count clamped to 255: 16711425 x 2147483647 / 600 = 59812519842611.625, cut to
        // two decimals.
        EXPECT_EQ(dialog.Text(IDC_DURATION), "59812519842611.62");
        dialog.Click(IDOK);
    });
    EXPECT_EQ(result, 0);
}

TEST_F(BlendDialog, ChangeNotificationsReadTheirFieldWithTheirResult)
{
    struct Case {
        int field;
        INT_PTR result;
    };
    // TRUE comes from the two values that the duration depends on, FALSE from the two levels.
    const Case cases[] = {{0, TRUE}, {1, TRUE}, {2, FALSE}, {3, FALSE}};
    Setup([&](DialogWindow& dialog) {
        for (const Case& c : cases) {
            Poke({9, 9, 9, 9});
            EXPECT_EQ(dialog.Command(kFields[c.field], EN_CHANGE), c.result) << "field " << c.field;
            // The fields still show the defaults while the block holds nines. After a notification
            // for field 0 the block must be {4, 9, 9, 9}: one value read from its field, the rest
            // left as poked.
            Blend expected = {9, 9, 9, 9}, shown = kDefaults;
            At(expected, c.field) = At(shown, c.field);  // read from its field, and only that one
            EXPECT_EQ(Stored(), expected) << "field " << c.field;
        }
        dialog.Click(IDOK);
    });
}

TEST_F(BlendDialog, UpDownsRangeTheirFields)
{
    struct Case {
        int spin, field;
        int minimum, maximum;
    };
    const Case cases[] = {
        {IDC_INTERVAL_SPIN, IDC_INTERVAL, 1, 65535},
        {IDC_COUNT_SPIN, IDC_COUNT, 1, 255},
        {IDC_START_SPIN, IDC_START_LEVEL, 0, 100},
        {IDC_END_SPIN, IDC_END_LEVEL, 0, 100},
    };
    // A field at one end of its range, an arrow key towards the other side or beyond.
    struct Press {
        int field;
        const char* from;
        UINT key;
        const char* to;
        // The whole block after this press. Rows build on one another: the interval stays 2 from
        // the third row on because no later row touches it.
        Blend stored;
    };
    // The count rows stand last, since a count of 1 disables the end level field that the rows
    // before them type into.
    const Press presses[] = {
        {IDC_INTERVAL, "65535", VK_UP, "65535", {65535, 4, 20, 5}},
        {IDC_INTERVAL, "1", VK_DOWN, "1", {1, 4, 20, 5}},
        {IDC_INTERVAL, "1", VK_UP, "2", {2, 4, 20, 5}},
        {IDC_START_LEVEL, "100", VK_UP, "100", {2, 4, 100, 5}},
        {IDC_END_LEVEL, "0", VK_DOWN, "0", {2, 4, 100, 0}},
        {IDC_END_LEVEL, "0", VK_UP, "1", {2, 4, 100, 1}},
        {IDC_COUNT, "255", VK_UP, "255", {2, 255, 100, 1}},
        {IDC_COUNT, "1", VK_DOWN, "1", {2, 1, 100, 1}},
    };
    short result = Setup([&](DialogWindow& dialog) {
        for (const Case& c : cases) {
            // Neither end of any expected range is -1, so a control that leaves these unwritten
            // fails the comparison.
            int minimum = -1, maximum = -1;
            SendMessageA(dialog.Item(c.spin), UDM_GETRANGE32, WPARAM(&minimum), LPARAM(&maximum));
            EXPECT_EQ(minimum, c.minimum) << c.spin;
            EXPECT_EQ(maximum, c.maximum) << c.spin;
            EXPECT_EQ(HWND(SendMessageA(dialog.Item(c.spin), UDM_GETBUDDY, 0, 0)), dialog.Item(c.field)) << c.spin;
        }
        for (const Press& p : presses) {
            dialog.Type(p.field, p.from);
            dialog.PressKey(p.field, p.key);
            EXPECT_EQ(dialog.Text(p.field), p.to) << p.field << " from " << p.from;
            // Typing alone already stores the starting value; this checks that the arrow key's
            // change reaches the block as well, and that it stops at the ends instead of wrapping
            // round.
            EXPECT_EQ(Stored(), p.stored) << p.field << " from " << p.from;
        }
        dialog.Click(IDOK);
    });
    EXPECT_EQ(result, 0);
}

}  // namespace
