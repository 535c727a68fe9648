// Oskeret's settings dialog, opened through setup and used as a user uses it:
// typing and arrow keys. What both dialogs do alike (the ways out, the About
// box, notifications that change nothing) is in test_settings_dialogs.cpp.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include "../plugin/resource_ids.h"
#include "testhost/dialog_driver.h"
#include "testhost/fake_host.h"
#include "testhost/plugin_library.h"

namespace {

// Loaded on the first call and then shared by the tests here, while each test gets a fresh
// FakeHost from the fixture.
const PluginLibrary& Oskeret()
{
    static PluginLibrary library("Oskeret.prm");
    return library;
}

const uint32_t kDefaultInterval = 8;

class HoldDialog : public testing::Test {
protected:
    FakeHost host;

    void SetUp() override { ASSERT_TRUE(Oskeret().Loaded()) << Oskeret().Path(); }

    // Puts an existing block in the record before setup. A test that skips this starts without
    // one, so setup creates the block with its default.
    void Store(uint32_t interval) { host.SetParamsHandle(host.NewBlock({interval})); }
    // Reads the host's block directly, so it also works from inside a script while the dialog is
    // still open.
    uint32_t Stored() const { return host.BlockValue(host.ParamsHandle(), 0); }
    // Changes the block behind the dialog's back, as no field does.
    void Poke(uint32_t interval) { *static_cast<uint32_t*>(*host.ParamsHandle()) = interval; }

    // Runs setup with the script driving its dialog and gives back setup's result: 0 after OK, 1
    // after Cancel.
    short Setup(DialogScript script) { return RunSetup(Oskeret(), host, std::move(script)); }
};

TEST_F(HoldDialog, FirstSetupShowsTheDefault)
{
    short result = Setup([&](DialogWindow& dialog) {
        EXPECT_EQ(dialog.Caption(), L"Oskeret設定");
        EXPECT_EQ(dialog.Text(IDC_INTERVAL), "8");
        EXPECT_EQ(dialog.Text(IDC_DURATION), "0.26");  // 8 frames at 30 fps, truncated
        EXPECT_TRUE(dialog.Focused(IDC_INTERVAL));
        dialog.Click(IDOK);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Stored(), kDefaultInterval);
}

TEST_F(HoldDialog, DurationTextForEachTimeBase)
{
    // The record is read anew for every text, so one dialog serves the table.
    struct Case {
        int32_t timeScale, frameDuration;
        const char *interval, *text;
    };
    // The text is interval * frameDuration / timeScale, cut to hundredths and not rounded: 8 * 20
    // * 100 / 600 is 26, shown as "0.26". With 655 the product 65535 * 655 * 100 is 4292542500,
    // just below 2^32. With 656 it is 4299096000, which would give "68.81" if it wrapped. The last
    // row checks that a number returns after the "-".
    const Case cases[] = {
        // 30 fps
        {600, 20, "1", "0.03"}, {600, 20, "2", "0.06"}, {600, 20, "3", "0.10"}, {600, 20, "8", "0.26"},
        {600, 20, "15", "0.50"}, {600, 20, "25", "0.83"}, {600, 20, "30", "1.00"}, {600, 20, "100", "3.33"},
        {600, 20, "1000", "33.33"}, {600, 20, "65535", "2184.50"},
        // 25 fps
        {600, 24, "1", "0.04"}, {600, 24, "2", "0.08"}, {600, 24, "3", "0.12"}, {600, 24, "8", "0.32"},
        {600, 24, "15", "0.60"}, {600, 24, "25", "1.00"}, {600, 24, "30", "1.20"}, {600, 24, "100", "4.00"},
        {600, 24, "1000", "40.00"}, {600, 24, "65535", "2621.40"},
        // 29.97 fps
        {2997, 100, "1", "0.03"}, {2997, 100, "2", "0.06"}, {2997, 100, "3", "0.10"}, {2997, 100, "8", "0.26"},
        {2997, 100, "15", "0.50"}, {2997, 100, "25", "0.83"}, {2997, 100, "30", "1.00"},
        {2997, 100, "100", "3.33"}, {2997, 100, "1000", "33.36"}, {2997, 100, "65535", "2186.68"},
        // The product at its last value below 2^32, then past it: the true span, not a wrapped one.
        {600, 655, "65535", "71542.37"}, {600, 656, "65535", "71651.60"}, {600, 700, "65535", "76457.50"},
        // One unit per second: hundredths from 2^31 up, and seconds beyond 32 bits.
        {1, 400, "65535", "26214000.00"}, {1, 0x7FFFFFFF, "65535", "140735340806145.00"},
        {1, 1000000000, "5", "5000000000.00"},
        // No time base: no number of seconds.
        {0, 20, "8", "-"},
        {600, 20, "8", "0.26"},
    };
    short result = Setup([&](DialogWindow& dialog) {
        for (const Case& c : cases) {
            // The time base has to be set before the typing, because the typing is what brings the
            // duration text up to date.
            host.SetTimeBase(c.timeScale, c.frameDuration);
            dialog.Type(IDC_INTERVAL, c.interval);
            EXPECT_EQ(dialog.Text(IDC_DURATION), c.text)
                << c.interval << " frames at " << c.timeScale << "/" << c.frameDuration;
        }
        dialog.Click(IDOK);
    });
    EXPECT_EQ(result, 0);
}

TEST_F(HoldDialog, FieldIsClampedIntoTheBlockAndKeepsItsText)
{
    struct Case {
        const char* text;
        uint32_t stored;
    };
    // The block takes 1 to 65535, while the field keeps what was typed: "70000" stays on show with
    // 65535 stored. Read as signed, 3000000000 would be negative and end up as 1.
    const Case cases[] = {
        {"0", 1}, {"", 1}, {"abc", 1}, {"70000", 65535},
        {"3000000000", 65535},  // compared unsigned
        {"4294967296", 1},      // beyond 32 bits: unreadable, so 0
        {"65535", 65535}, {"1", 1}, {"12", 12},
    };
    short result = Setup([&](DialogWindow& dialog) {
        for (const Case& c : cases) {
            dialog.Type(IDC_INTERVAL, c.text);
            // Checked before OK is clicked: each change of the field goes to the block at once.
            EXPECT_EQ(Stored(), c.stored) << "given \"" << c.text << "\"";
            EXPECT_EQ(dialog.Text(IDC_INTERVAL), c.text);
        }
        dialog.Click(IDOK);
    });
    EXPECT_EQ(result, 0);
}

TEST_F(HoldDialog, StoredValueOutOfRangeIsCorrectedOnOpeningAndStaysAfterCancel)
{
    struct Case {
        uint32_t stored, corrected;
        const char *shown, *duration;
    };
    // The field shows the stored number as it was, but the duration is worked out from the
    // corrected one: 65535 * 20 / 600 is 2184.50, and 1 * 20 / 600 is cut to 0.03.
    const Case cases[] = {
        {0, 1, "0", "0.03"},
        {70000, 65535, "70000", "2184.50"},
        {4000000000u, 65535, "4000000000", "2184.50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        Store(c.stored);
        short result = Setup([&](DialogWindow& dialog) {
            // Nothing has been typed yet, so opening the dialog is enough to write the corrected
            // value.
            EXPECT_EQ(Stored(), c.corrected);
            EXPECT_EQ(dialog.Text(IDC_INTERVAL), c.shown);
            EXPECT_EQ(dialog.Text(IDC_DURATION), c.duration);
            dialog.Click(IDCANCEL);
        });
        EXPECT_EQ(result, 1);
        // Cancel changes setup's result to 1 but does not bring the old out-of-range value back.
        EXPECT_EQ(Stored(), c.corrected);
    }
}

TEST_F(HoldDialog, ChangeNotificationReadsTheField)
{
    short result = Setup([&](DialogWindow& dialog) {
        // Makes block and field disagree, so the notification has a visible effect. The field's
        // text wins, and the 9 is overwritten with 8.
        Poke(9);  // behind the field's "8"
        EXPECT_EQ(dialog.Command(IDC_INTERVAL, EN_CHANGE), TRUE);
        EXPECT_EQ(Stored(), 8u);
        dialog.Click(IDOK);
    });
    EXPECT_EQ(result, 0);
}

TEST_F(HoldDialog, ArrowKeysStepTheFieldWithinItsRange)
{
    struct Press {
        const char* from;
        UINT key;
        const char *to, *duration;
        uint32_t stored;
    };
    // One step up and one down from 8, then a press at each end of the range, where the value must
    // stay put and not wrap or leave the range. Field, duration and block must agree after each
    // press: 7 * 20 / 600 is cut to 0.23.
    const Press presses[] = {
        {"8", VK_UP, "9", "0.30", 9},
        {"8", VK_DOWN, "7", "0.23", 7},
        {"1", VK_DOWN, "1", "0.03", 1},
        {"65535", VK_UP, "65535", "2184.50", 65535},
    };
    short result = Setup([&](DialogWindow& dialog) {
        // Both start at -1, which is neither limit, so a message that fills in nothing fails the
        // checks.
        int minimum = -1, maximum = -1;
        SendMessageA(dialog.Item(IDC_INTERVAL_SPIN), UDM_GETRANGE32, WPARAM(&minimum), LPARAM(&maximum));
        EXPECT_EQ(minimum, 1);
        EXPECT_EQ(maximum, 65535);
        // The spin control changes the text of its buddy window, so the arrow keys pressed in the
        // field depend on this link.
        EXPECT_EQ(HWND(SendMessageA(dialog.Item(IDC_INTERVAL_SPIN), UDM_GETBUDDY, 0, 0)), dialog.Item(IDC_INTERVAL));
        for (const Press& p : presses) {
            // Typing the start value first makes each row independent of where the previous press
            // left the field.
            dialog.Type(IDC_INTERVAL, p.from);
            dialog.PressKey(IDC_INTERVAL, p.key);
            EXPECT_EQ(dialog.Text(IDC_INTERVAL), p.to) << "from " << p.from;
            EXPECT_EQ(dialog.Text(IDC_DURATION), p.duration) << "from " << p.from;
            EXPECT_EQ(Stored(), p.stored) << "from " << p.from;
        }
        dialog.Click(IDOK);
    });
    EXPECT_EQ(result, 0);
}

}  // namespace
