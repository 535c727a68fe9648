// Both settings dialog templates (DIALOG 101), read out of the built libraries
// and compared control by control with what the dialogs must show.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "../blend/blend_ids.h"
#include "../plugin/resource_ids.h"
#include "testhost/plugin_library.h"
#include "testhost/resource_reader.h"

namespace {

// Loads each built library, pulls the Japanese settings dialog out of its resources and compares
// the parsed template with a table written out by hand. One parameterised test serves both
// libraries; a Settings value carries the file name, the caption, the size and the expected
// controls. No dialog window is opened here, so a mismatch points at the resource and not at the
// dialog's code.
const WORD kJapanese = 0x0411;

// Complete style words, so a single differing bit counts. kDefaultButton is kButton with the
// lowest bit set, and in both tables OK alone has it.
const DWORD kGroup = 0x50000007, kLabel = 0x50020000, kEdit = 0x50810080, kSpin = 0x500001B6,
            kValue = 0x50020082, kDefaultButton = 0x50010001, kButton = 0x50010000;

// A class given by ordinal, as "#128", or by name.
const std::wstring kButtonClass = L"#128", kEditClass = L"#129", kStaticClass = L"#130",
                   kUpDownClass = L"msctls_updown32";

struct Settings {
    const char* fileName;
    std::wstring caption;
    // Size of the dialog in dialog units, the same units as the positions in the control rows, not
    // pixels.
    short cx, cy;
    // In template order, which also settles the tab order and puts each up-down right behind its
    // edit field.
    std::vector<ExpectedControl> controls;
};
// gtest prints the parameter with this; the file name is enough to tell the two apart.
void PrintTo(const Settings& settings, std::ostream* out) { *out << settings.fileName; }

// Built at start-up from the class name strings above. Such objects are initialised in the order
// they are defined in a file, so the strings must stay ahead of this table. Labels and group boxes
// share the id 0xFFFF, -1 in 16 bits, so only their place and contents tell them apart.
const Settings kLindqvar = {
    "Lindqvar.prm", L"Lindqvar設定", 336, 87,
    {
        // id                class          text                  style           x    y    cx   cy
        {0xFFFF,            kButtonClass, L"時間",               kGroup,         5,   5,   141, 75},
        {0xFFFF,            kStaticClass, L"間隔(&I) :",         kLabel,         12,  21,  36,  8},
        {IDC_INTERVAL,      kEditClass,   L"",                   kEdit,          64,  18,  40,  14},
        {IDC_INTERVAL_SPIN, kUpDownClass, L"Spin1",              kSpin,          95,  18,  9,   14},
        {0xFFFF,            kStaticClass, L"フレーム",           kLabel,         108, 22,  32,  8},
        {0xFFFF,            kStaticClass, L"個数(&N) :",         kLabel,         12,  42,  36,  8},
        {IDC_COUNT,         kEditClass,   L"",                   kEdit,          64,  39,  40,  14},
        {IDC_COUNT_SPIN,    kUpDownClass, L"Spin1",              kSpin,          95,  39,  9,   14},
        {0xFFFF,            kStaticClass, L"個",                 kLabel,         108, 43,  8,   8},
        {0xFFFF,            kStaticClass, L"合計時間 :",         kLabel,         12,  63,  40,  8},
        {IDC_DURATION,      kStaticClass, L"",                   kValue,         56,  63,  48,  8},
        {0xFFFF,            kStaticClass, L"秒",                 kLabel,         108, 63,  8,   8},
        {0xFFFF,            kButtonClass, L"濃さ",               kGroup,         152, 5,   108, 57},
        {0xFFFF,            kStaticClass, L"最初(&S) :",         kLabel,         159, 21,  36,  8},
        {IDC_START_LEVEL,   kEditClass,   L"",                   kEdit,          199, 18,  40,  14},
        {IDC_START_SPIN,    kUpDownClass, L"Spin1",              kSpin,          228, 18,  9,   14},
        {0xFFFF,            kStaticClass, L"%",                  kLabel,         247, 21,  8,   8},
        {0xFFFF,            kStaticClass, L"最後(&E) :",         kLabel,         159, 41,  36,  8},
        {IDC_END_LEVEL,     kEditClass,   L"",                   kEdit,          199, 39,  40,  14},
        {IDC_END_SPIN,      kUpDownClass, L"Spin1",              kSpin,          228, 39,  9,   14},
        {0xFFFF,            kStaticClass, L"%",                  kLabel,         247, 43,  8,   8},
        {IDOK,              kButtonClass, L"OK",                 kDefaultButton, 281, 5,   50,  14},
        {IDCANCEL,          kButtonClass, L"キャンセル",         kButton,        281, 25,  50,  14},
        {IDC_ABOUT,         kButtonClass, L"バージョン情報(&A)...", kButton,     265, 66,  66,  14},
    },
};

// The numbers are exact, uneven ones included: Cancel starts at 128 and OK at 129, and lining them
// up here alone would fail the test.
const Settings kOskeret = {
    "Oskeret.prm", L"Oskeret設定", 184, 79,
    {
        // id                class          text                  style           x    y    cx   cy
        {0xFFFF,            kButtonClass, L"更新間隔(&I) :",     kGroup,         5,   5,   103, 67},
        {IDC_INTERVAL,      kEditClass,   L"",                   kEdit,          23,  20,  40,  14},
        {IDC_INTERVAL_SPIN, kUpDownClass, L"Spin1",              kSpin,          53,  20,  9,   14},
        {0xFFFF,            kStaticClass, L"フレーム",           kLabel,         71,  23,  32,  8},
        {IDC_DURATION,      kStaticClass, L"",                   kValue,         15,  45,  48,  8},
        {0xFFFF,            kStaticClass, L"秒",                 kLabel,         71,  45,  8,   8},
        {IDOK,              kButtonClass, L"OK",                 kDefaultButton, 129, 5,   50,  14},
        {IDCANCEL,          kButtonClass, L"キャンセル",         kButton,        128, 25,  50,  14},
        {IDC_ABOUT,         kButtonClass, L"バージョン情報(&A)...", kButton,     113, 58,  66,  14},
    },
};

class SettingsTemplate : public testing::TestWithParam<Settings> {};

TEST_P(SettingsTemplate, MatchesTheTableControlByControl)
{
    // Stays in scope to the end of the test, so the module is still loaded while its resource is
    // read.
    PluginLibrary library(GetParam().fileName);
    ASSERT_TRUE(library.Loaded()) << library.Path();
    // Type 5 is the dialog resource type, RT_DIALOG.
    std::vector<uint8_t> bytes = ResourceBytes(library.Module(), MAKEINTRESOURCEA(5), IDD_SETTINGS, kJapanese);
    DialogTemplate dialog = ReadDialogTemplate(bytes);
    // Stops here if the template could not be parsed, since comparing fields after that would only
    // add noise; the byte count helps show whether anything was read at all.
    ASSERT_TRUE(dialog.valid) << bytes.size() << " bytes";

    // The frame style is one constant for both dialogs, while size and caption come from the
    // table.
    ExpectDialogFrame(dialog, 0x80C808C0, GetParam().cx, GetParam().cy, GetParam().caption);
    ExpectControls(dialog, GetParam().controls);
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, SettingsTemplate, testing::Values(kLindqvar, kOskeret),
                         [](const testing::TestParamInfo<Settings>& info) {
                             // gtest test names allow no dot, so "Lindqvar.prm" is cut to
                             // "Lindqvar". The part before the dot must differ between parameters,
                             // as test names have to be unique.
                             return std::string(info.param.fileName).substr(0, std::string(info.param.fileName).find('.'));
                         });

}  // namespace
