// The About box's own procedure, as the settings dialogs run it: its end codes
// and the commands it leaves alone.
#include <gtest/gtest.h>

#include "testhost/dialog_driver.h"
#include "testhost/fake_host.h"
#include "testhost/plugin_library.h"

namespace {

// Runs each library's About box by itself and checks how it closes. A test first opens the
// settings dialog and its About button to get hold of the dialog procedure, then starts the same
// dialog resource directly with that procedure, where the end code can be read. The scripts passed
// along act on a box while it is open, and each has to close it, since a modal dialog holds its
// caller until it ends.
class AboutBox : public testing::TestWithParam<const char*> {
protected:
    PluginLibrary library{GetParam()};

    // The procedure the library gives its About box, taken from the box the
    // settings dialog's About button opens.
    DLGPROC AboutProcedure()
    {
        FakeHost host;
        host.MakeFrames(2, 2);
        // Stays null if the About box never opens, which the tests check before using it.
        DLGPROC procedure = nullptr;
        RunSetup(library, host, [&](DialogWindow& settings) {
            settings.Click(IDC_ABOUT, [&](DialogWindow& about) {
                // The procedure can be read only while the window exists, so this comes before the
                // click on OK.
                procedure = reinterpret_cast<DLGPROC>(GetWindowLongPtrA(about.Handle(), DWLP_DLGPROC));
                about.Click(IDOK);
            });
            settings.Click(IDCANCEL);
        });
        return procedure;
    }

    // Opens DIALOG 102 with that procedure, as the About button does, and gives its end code.
    INT_PTR RunAbout(DLGPROC procedure, DialogScript script)
    {
        // DialogBoxParamA gives 0 or -1 when it fails, so a box that did not open cannot pass for
        // an end code of 1 or 2.
        INT_PTR endCode = 0;
        RunWithDialog(
            [&] { endCode = DialogBoxParamA(library.Module(), MAKEINTRESOURCEA(IDD_ABOUT), nullptr, procedure, 0); },
            std::move(script));
        return endCode;
    }
};

TEST_P(AboutBox, EndCodes)
{
    DLGPROC procedure = AboutProcedure();
    ASSERT_NE(procedure, nullptr);
    struct Case {
        const char* way;
        void (*close)(DialogWindow&);
        INT_PTR endCode;
    } cases[] = {
        {"OK", [](DialogWindow& about) { about.Click(IDOK); }, 1},
        {"Enter", [](DialogWindow& about) { about.PressEnter(); }, 1},
        {"Esc", [](DialogWindow& about) { about.PressEscape(); }, 2},
        {"close box", [](DialogWindow& about) { about.CloseBox(); }, 2},
    };
    for (const Case& c : cases) {
        INT_PTR endCode = RunAbout(procedure, [&](DialogWindow& about) {
            // The focus is checked before the box is closed, as it has no window afterwards.
            EXPECT_TRUE(about.Focused(IDOK)) << c.way;
            c.close(about);
        });
        EXPECT_EQ(endCode, c.endCode) << c.way;
    }
}

TEST_P(AboutBox, OtherNotificationCodesLeaveItOpen)
{
    DLGPROC procedure = AboutProcedure();
    ASSERT_NE(procedure, nullptr);
    INT_PTR endCode = RunAbout(procedure, [](DialogWindow& about) {
        // Each pair is a control and a notification code. A real click has code 0, so the first
        // four differ from one by their code alone, and the last has a click's code but another
        // control.
        const int commands[][2] = {{IDOK, 1}, {IDOK, BN_DOUBLECLICKED}, {IDCANCEL, 1}, {IDCANCEL, 0x0300}, {1003, 0}};
        for (auto& command : commands) {
            EXPECT_EQ(about.Command(command[0], command[1]), FALSE) << command[0] << " with code " << command[1];
            EXPECT_TRUE(about.Open()) << command[0] << " with code " << command[1];
        }
        // A plain click must still end the box with 1 after all those commands.
        about.Click(IDOK);
    });
    EXPECT_EQ(endCode, 1);
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, AboutBox, testing::Values("Lindqvar.prm", "Oskeret.prm"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // Test names may not hold a dot, so the four characters of the
                             // extension go: "Oskeret.prm" becomes "Oskeret".
                             return std::string(info.param).substr(0, std::string(info.param).size() - 4);
                         });

}  // namespace
