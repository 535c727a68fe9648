// What both settings dialogs do alike, opened through setup on each library:
// the ways out and setup's result for each, nothing handled once the dialog
// has ended, the About box over the dialog, and the notifications that must
// change nothing. The host moves the record while the dialog is open, as the
// editor may.
#include <gtest/gtest.h>

#include <windows.h>

#include <string.h>

#include "../blend/blend_ids.h"
#include "../plugin/resource_ids.h"
#include "testhost/dialog_driver.h"
#include "testhost/fake_host.h"
#include "testhost/plugin_library.h"
#include "testhost/stress.h"

namespace {

// One replacement text for one edit control: typing "7" where 4 stood must leave 7 in the block,
// not 47.
struct Edit {
    int id;
    const char* text;
};

// One row of expectations per library. The members depend on each other: a change to `edits` needs
// matching changes in `edited` and `editedDuration`, and `defaults` also tells the fixture how
// many values the block holds.
struct Library {
    const char* fileName;
    std::vector<int> fields;           // edit controls, in block order
    std::vector<uint32_t> defaults;    // the block as first setup makes it
    const char* defaultDuration;       // its duration text at 30 fps
    std::vector<Edit> edits;           // typed into the dialog ...
    std::vector<uint32_t> edited;      // ... leave this block
    const char* editedDuration;        // and this duration text
    std::vector<uint32_t> poked;       // a block no field shows, written behind the dialog's back
    std::vector<int> otherIds;         // the other library's fields: no controls here
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Library; without it a failure would show the parameter as raw bytes.
void PrintTo(const Library& library, std::ostream* out) { *out << library.fileName; }

// Duration is interval times count over 30 fps: 4 * 4 / 30 gives 0.53, and after the edits 7 * 4 /
// 30 gives 0.93. The levels play no part in it. The poked count of 1 differs from the default 4 on
// purpose, since the end level field is enabled only for counts above 1.
const Library kLindqvar = {
    "Lindqvar.prm",
    {IDC_INTERVAL, IDC_COUNT, IDC_START_LEVEL, IDC_END_LEVEL},
    {4, 4, 20, 5}, "0.53",
    {{IDC_INTERVAL, "7"}, {IDC_END_LEVEL, "60"}}, {7, 4, 20, 60}, "0.93",
    {9, 1, 9, 9},
    {},
};
// Here the interval alone makes the duration, cut and not rounded: 8 / 30 = 0.266... reads 0.26,
// and 24 / 30 reads 0.80.
const Library kOskeret = {
    "Oskeret.prm",
    {IDC_INTERVAL},
    {8}, "0.26",
    {{IDC_INTERVAL, "24"}}, {24}, "0.80",
    {9},
    {IDC_COUNT, IDC_START_LEVEL, IDC_END_LEVEL},
};

// Both libraries are loaded on the first call, whichever is asked for, and are then shared by all
// tests until the process ends. Any name but Lindqvar.prm gives Oskeret.
const PluginLibrary& Loaded(const char* fileName)
{
    static PluginLibrary lindqvar("Lindqvar.prm");
    static PluginLibrary oskeret("Oskeret.prm");
    return strcmp(fileName, "Lindqvar.prm") == 0 ? lindqvar : oskeret;
}

using Values = std::vector<uint32_t>;
using Texts = std::vector<std::string>;

class SettingsDialog : public testing::TestWithParam<Library> {
protected:
    const Library& lib = GetParam();
    const PluginLibrary& library = Loaded(GetParam().fileName);
    FakeHost host;
    // A library that reads the moved record faults: end the test with its name
    // rather than wait in Wine's debugger.
    std::string context = testing::UnitTest::GetInstance()->current_test_info()->name();
    // Holds a pointer to `context`, so it must stay declared after it: members are destroyed in
    // reverse order, and the string has to outlive the reporter.
    FaultReporter faults{&context};

    // A fatal failure here makes GoogleTest skip the test body, so no test calls into a library
    // that did not load.
    void SetUp() override { ASSERT_TRUE(library.Loaded()) << library.Path(); }

    // Makes a new block each time, so a loop's next case starts with a fresh handle and its own
    // lock counts.
    void Store(const Values& values) { host.SetParamsHandle(host.NewBlock(values)); }
    Values Stored() const
    {
        Values values;
        for (size_t i = 0; i < lib.defaults.size(); ++i)
            values.push_back(host.BlockValue(host.ParamsHandle(), int(i)));
        return values;
    }
    // Writes through the handle without telling the dialog. The values must not outnumber those in
    // the block, as nothing here checks the size.
    void Poke(const Values& values) { memcpy(*host.ParamsHandle(), values.data(), values.size() * 4); }
    Texts FieldTexts(const DialogWindow& dialog) const
    {
        Texts texts;
        for (int id : lib.fields)
            texts.push_back(dialog.Text(id));
        return texts;
    }
    void TypeEdits(DialogWindow& dialog) const
    {
        for (const Edit& edit : lib.edits)
            dialog.Type(edit.id, edit.text);
    }
    // Returns only after the dialog has ended; the script runs while it is open.
    short Setup(DialogScript script) { return RunSetup(library, host, std::move(script)); }
};

TEST_P(SettingsDialog, EveryWayOutKeepsTheChangesAndOnlyOkConfirms)
{
    struct Case {
        const char* way;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*end)(DialogWindow&);
        short setupResult;
    };
    const Case cases[] = {
        {"OK", [](DialogWindow& d) { d.Click(IDOK); }, 0},
        {"Enter", [](DialogWindow& d) { d.PressEnter(); }, 0},
        {"Cancel", [](DialogWindow& d) { d.Click(IDCANCEL); }, 1},
        {"Esc", [](DialogWindow& d) { d.PressEscape(); }, 1},
        {"close box", [](DialogWindow& d) { d.CloseBox(); }, 1},
        // Any end code but 1 is no confirmation: -1 is what a dialog that cannot be created gives.
        {"end code -1", [](DialogWindow& d) { EndDialog(d.Handle(), -1); }, 1},
        {"end code 3", [](DialogWindow& d) { EndDialog(d.Handle(), 3); }, 1},
        {"end code 0", [](DialogWindow& d) { EndDialog(d.Handle(), 0); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        Store(lib.defaults);
        HostHandle params = host.ParamsHandle();
        short result = Setup([&](DialogWindow& dialog) {
            host.MoveRecord();
            TypeEdits(dialog);
            EXPECT_EQ(dialog.Text(IDC_DURATION), lib.editedDuration) << "read through the moved record";
            // The second move comes after the last edit, so the ending itself also has to cope
            // with a record that is no longer where it was.
            host.MoveRecord();
            c.end(dialog);
            EXPECT_FALSE(dialog.Open());
        });
        EXPECT_EQ(result, c.setupResult);
        // Holds for Cancel as well: edits reach the block as they are typed and no way out takes
        // them back. Only setup's result tells the endings apart.
        EXPECT_EQ(Stored(), lib.edited);
        // Setup must work in the block it was given, not swap in another, and lock it once for the
        // whole dialog however many edits are made.
        EXPECT_EQ(host.ParamsHandle(), params);
        EXPECT_EQ(host.LocksOf(params), 1);
        EXPECT_EQ(host.UnlocksOf(params), 1);
        EXPECT_EQ(host.Problems(), "");
    }
}

TEST_P(SettingsDialog, NothingIsHandledOnceTheDialogHasEnded)
{
    struct Case {
        int button;
        short result;
    };
    const Case cases[] = {{IDOK, 0}, {IDCANCEL, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        Store(lib.defaults);
        short result = Setup([&](DialogWindow& dialog) {
            // EndDialog only marks the dialog as ended; the window still receives messages until
            // the modal loop returns. The script uses that gap to send everything the dialog would
            // otherwise act on.
            dialog.Click(c.button);
            TypeEdits(dialog);
            for (int id : lib.fields)
                EXPECT_EQ(dialog.Command(id, EN_CHANGE), FALSE) << id;
            // Were these handled, the IDCANCEL sent after OK could turn the result from 0 into 1,
            // and IDC_ABOUT could open a box over an ended dialog.
            for (int id : {IDOK, IDCANCEL, IDC_ABOUT})
                EXPECT_EQ(dialog.Command(id, BN_CLICKED), FALSE) << id;
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(Stored(), lib.defaults);
        EXPECT_EQ(host.Problems(), "");
    }
}

TEST_P(SettingsDialog, AboutBoxOpensOverTheDialogAndLeavesItLive)
{
    struct Case {
        const char* way;
        void (*close)(DialogWindow&);
    };
    const Case cases[] = {
        {"OK", [](DialogWindow& about) { about.Click(IDOK); }},
        {"Esc", [](DialogWindow& about) { about.PressEscape(); }},
        {"Enter", [](DialogWindow& about) { about.PressEnter(); }},
        {"close box", [](DialogWindow& about) { about.CloseBox(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        Store(lib.defaults);
        short result = Setup([&](DialogWindow& dialog) {
            TypeEdits(dialog);
            Texts before = FieldTexts(dialog);
            HWND aboutWindow = nullptr;
            // The box is modal, so the inner script runs while it is open and Click returns once
            // it has closed. The handle is kept outside to check afterwards that the window is
            // gone.
            dialog.Click(IDC_ABOUT, [&](DialogWindow& about) {
                aboutWindow = about.Handle();
                EXPECT_EQ(about.Caption(), L"バージョン情報");
                EXPECT_FALSE(dialog.Live()) << "the settings dialog is the About box's disabled owner";
                c.close(about);
            });
            EXPECT_FALSE(IsWindow(aboutWindow));
            EXPECT_TRUE(dialog.Live());
            EXPECT_EQ(FieldTexts(dialog), before);
            EXPECT_EQ(dialog.Text(IDC_DURATION), lib.editedDuration);
            EXPECT_EQ(Stored(), lib.edited);

            // It still takes what is typed: the interval back to its default.
            dialog.Type(IDC_INTERVAL, std::to_string(lib.defaults[0]).c_str());
            // The default duration returns although the end level is still the edited one, because
            // only interval and count enter into it.
            EXPECT_EQ(dialog.Text(IDC_DURATION), lib.defaultDuration);
            dialog.Click(IDOK);
        });
        EXPECT_EQ(result, 0);
        Values expected = lib.edited;
        // Only the interval went back: Lindqvar ends with {4, 4, 20, 60}, Oskeret with {8}.
        expected[0] = lib.defaults[0];
        EXPECT_EQ(Stored(), expected);
    }
}

TEST_P(SettingsDialog, OtherNotificationCodesAndOtherIdsChangeNothing)
{
    struct Case {
        int id, code;
    };
    // Known buttons with the wrong code, controls that take no input, and ids that belong to no
    // control.
    std::vector<Case> cases = {
        {IDOK, BN_DOUBLECLICKED}, {IDOK, EN_CHANGE}, {IDCANCEL, BN_SETFOCUS}, {IDCANCEL, EN_CHANGE},
        {IDC_ABOUT, BN_DOUBLECLICKED}, {IDC_ABOUT, EN_CHANGE},
        {IDC_DURATION, EN_CHANGE}, {IDC_DURATION, 0}, {IDC_INTERVAL_SPIN, 0}, {IDC_COUNT_SPIN, EN_CHANGE},
        {0xFFFF, 0}, {0xFFFF, EN_CHANGE}, {999, 0}, {999, EN_CHANGE},
    };
    // Every code here differs from EN_CHANGE, the one that reports new text in a field.
    for (int id : lib.fields)
        for (int code : {EN_SETFOCUS, EN_KILLFOCUS, EN_UPDATE, 0})
            cases.push_back({id, code});
    // Sent with EN_CHANGE, the code that would count if the id were one of this dialog's fields.
    for (int id : lib.otherIds)
        cases.push_back({id, EN_CHANGE});

    // No Store first: the block poked below and the default duration checked at the end are those
    // setup makes itself.
    short result = Setup([&](DialogWindow& dialog) {
        std::vector<bool> enabled;
        for (int id : lib.fields)
            enabled.push_back(dialog.Enabled(id));
        // Block and fields now disagree, so any wrongly handled notification shows. Storing the
        // interval field's 4 over the poked 9 would fail the comparison in the loop.
        Poke(lib.poked);
        for (const Case& c : cases) {
            EXPECT_EQ(dialog.Command(c.id, c.code), FALSE) << c.id << " with code " << c.code;
            EXPECT_EQ(Stored(), lib.poked) << c.id << " with code " << c.code;
            EXPECT_TRUE(dialog.Live()) << c.id << " with code " << c.code;
        }
        // A dialog that had read the poked block would show 0.30 for either library (9 * 1 / 30
        // and 9 / 30), and Lindqvar's count of 1 would have disabled the end level field.
        EXPECT_EQ(dialog.Text(IDC_DURATION), lib.defaultDuration);
        for (size_t i = 0; i < lib.fields.size(); ++i)
            EXPECT_EQ(dialog.Enabled(lib.fields[i]), enabled[i]) << lib.fields[i];
        dialog.Click(IDOK);
    });
    EXPECT_EQ(result, 0);
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, SettingsDialog, testing::Values(kLindqvar, kOskeret),
                         [](const testing::TestParamInfo<Library>& info) {
                             // Drops the four characters of ".prm", as GoogleTest allows no point
                             // in a test name: "Lindqvar.prm" becomes "Lindqvar".
                             return std::string(info.param.fileName).substr(0, strlen(info.param.fileName) - 4);
                         });

}  // namespace
