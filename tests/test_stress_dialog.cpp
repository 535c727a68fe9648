// Both settings dialogs under thousands of random edits through the real dialog
// manager: typed digits, signs, spaces, letters, very long texts, numbers about
// 2^31 and 2^32 and Shift-JIS text, arrow keys, stray notifications and the
// About box, on blocks that start anywhere and time bases that include 0.
// After every action each stored value lies within its field's bounds, the
// field still shows what was typed, the end level field follows the count, and
// the duration text is well formed; the exact values are the dialog tests'
// tables' to check. The host moves the record now and then, as the editor may.
// OK, Enter, Cancel, Escape and the close box then end setup with the right
// result.
//
// Seeded like the render stress test: STRESS_SEED repeats a run, and
// STRESS_SESSIONS changes its length.
#include <gtest/gtest.h>

#include <windows.h>

#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "../blend/blend_ids.h"
#include "../plugin/resource_ids.h"
#include "testhost/dialog_driver.h"
#include "testhost/fake_host.h"
#include "testhost/plugin_library.h"
#include "testhost/stress.h"

namespace {

// One edit field and the bounds its value is kept in.
struct Field {
    const char* name;
    int id;
    uint32_t minimum, maximum;
};

struct Filter {
    const char* fileName;
    std::vector<Field> fields;  // in block order
    bool countSwitchesEndLevel;
};

const Filter kLindqvar = {
    "Lindqvar.prm",
    {{"interval", IDC_INTERVAL, 1, 65535},
     {"count", IDC_COUNT, 1, 255},
     {"startLevel", IDC_START_LEVEL, 0, 100},
     {"endLevel", IDC_END_LEVEL, 0, 100}},
    true,
};
const Filter kOskeret = {"Oskeret.prm", {{"interval", IDC_INTERVAL, 1, 65535}}, false};

const PluginLibrary& Library(const Filter& filter)
{
    static PluginLibrary lindqvar(kLindqvar.fileName);
    static PluginLibrary oskeret(kOskeret.fileName);
    return &filter == &kLindqvar ? lindqvar : oskeret;
}

// Digits, a point and two digits, without leading zeros; or "-" for no span.
bool WellFormedDuration(const std::string& text)
{
    if (text == "-")
        return true;
    size_t point = text.find('.');
    if (point == std::string::npos || point == 0 || point + 3 != text.size())
        return false;
    if (point > 1 && text[0] == '0')
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (i != point && !isdigit(static_cast<unsigned char>(text[i])))
            return false;
    return true;
}

std::string WindowText(HWND window)
{
    int length = GetWindowTextLengthA(window);
    std::string text(size_t(length) + 1, '\0');
    text.resize(size_t(GetWindowTextA(window, &text[0], length + 1)));
    return text;
}

// The text in quotes, its first 40 bytes if it is longer.
std::string Quoted(const std::string& text)
{
    if (text.size() <= 40)
        return "\"" + text + "\"";
    return "\"" + text.substr(0, 40) + "...\" (" + std::to_string(text.size()) + " bytes)";
}

// The text as the edit control keeps it: through the ANSI code page and back.
std::string ThroughCodePage(const std::string& text)
{
    if (text.empty())
        return text;
    int wide = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring utf16(size_t(wide), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), &utf16[0], wide);
    int narrow = WideCharToMultiByte(CP_ACP, 0, utf16.data(), wide, nullptr, 0, nullptr, nullptr);
    std::string back(size_t(narrow), '\0');
    WideCharToMultiByte(CP_ACP, 0, utf16.data(), wide, &back[0], narrow, nullptr, nullptr);
    return back;
}

// ---- random input ----

constexpr int32_t kEdges[] = {0, 1, -1, INT32_MIN, INT32_MAX, 65535, 65536};

uint32_t AnyValue(Rng& rng)
{
    switch (rng.Below(4)) {
    case 0: return uint32_t(kEdges[rng.Below(7)]);
    case 1: return uint32_t(kEdges[rng.Below(7)]) + uint32_t(rng.Between(-2, 2));
    case 2: return uint32_t(rng.Between(-5, 300));
    default: return uint32_t(rng.Next());
    }
}

void AnyTimeBase(Rng& rng, int32_t* timeScale, int32_t* frameDuration)
{
    static const int32_t kCommon[][2] = {{600, 20}, {600, 24}, {2997, 100}, {30000, 1001}, {1, 1}, {2, 655}};
    if (rng.OneIn(3)) {
        const int32_t* pair = kCommon[rng.Below(6)];
        *timeScale = pair[0];
        *frameDuration = pair[1];
        return;
    }
    *timeScale = rng.OneIn(2) ? kEdges[rng.Below(7)] : int32_t(AnyValue(rng));
    *frameDuration = rng.OneIn(2) ? kEdges[rng.Below(7)] : int32_t(AnyValue(rng));
}

std::string Digits(Rng& rng, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += char('0' + rng.Below(10));
    return text;
}

// Around 2^31 and 2^32, and the bounds of the fields.
std::string NumberNearAnEdge(Rng& rng)
{
    static const int64_t kNear[] = {0, 1, 100, 101, 255, 256, 65535, 65536, 2147483647, 2147483648ll,
                                    4294967295ll, 4294967296ll};
    int64_t value = kNear[rng.Below(12)] + rng.Between(-2, 2);
    return std::to_string(value < 0 ? 0 : value);
}

// Shift-JIS: Japanese words, full-width digits, half-width katakana.
const char* const kShiftJis[] = {
    "\x93\xfa\x96\x7b\x8c\xea",  // 日本語
    "\x82\x50\x82\x51\x82\x53",  // １２４
    "\x82\x4f",                  // ０
    "\xb6\xc0\xb6\xc5",          // ｶﾀｶﾅ
    "\x81\x40",                  // ideographic space
    "\x83\x74\x83\x8c\x81\x5b\x83\x80",  // フレーム
};

std::string AnyText(Rng& rng)
{
    switch (rng.Below(12)) {
    case 0: return "";
    case 1: return Digits(rng, rng.Between(1, 3));
    case 2: return Digits(rng, rng.Between(4, 12));
    case 3: return NumberNearAnEdge(rng);
    case 4: {  // signs
        static const char* const kSigns[] = {"-", "+", "--", "+-", "-0"};
        return kSigns[rng.Below(5)] + (rng.OneIn(3) ? NumberNearAnEdge(rng) : Digits(rng, rng.Between(1, 4)));
    }
    case 5: {  // spaces before, after, inside
        std::string number = Digits(rng, rng.Between(1, 5));
        switch (rng.Below(4)) {
        case 0: return "  " + number;
        case 1: return number + " ";
        case 2: return number.substr(0, 1) + " " + number;
        default: return "\t" + number;
        }
    }
    case 6: {  // letters
        static const char* const kWords[] = {"abc", "0x1F", "1e3", "12abc", "NaN", "Z", "8.5", "1,000"};
        return kWords[rng.Below(8)];
    }
    case 7: return std::string(size_t(rng.Between(20, 400)), char('0' + rng.Below(10)));  // long numbers
    case 8: {  // very long text of anything printable
        std::string text;
        for (int i = rng.Between(500, 4000); i > 0; --i)
            text += char(rng.Between(0x20, 0x7E));
        return text;
    }
    case 9: return kShiftJis[rng.Below(6)];
    case 10: return std::string(kShiftJis[rng.Below(6)]) + Digits(rng, 2);
    default: {  // anything but NUL, high bytes included
        std::string text;
        for (int i = rng.Between(1, 12); i > 0; --i)
            text += char(rng.Between(1, 255));
        return text;
    }
    }
}

// ---- one session: setup, edits, the end ----

enum class Ending { OkButton, Enter, CancelButton, Escape, CloseBox };
const char* const kEndingNames[] = {"OK", "Enter", "Cancel", "Escape", "close box"};

struct Session {
    const Filter& filter;
    FakeHost& host;
    std::string* context;       // for the fault reporter, and failures
    std::vector<std::string> actions;
    std::vector<uint32_t> stored;  // the block when the dialog ended

    uint32_t Stored(size_t field) const { return host.BlockValue(host.ParamsHandle(), int(field)); }

    void Did(const std::string& action)
    {
        actions.push_back(action);
        if (actions.size() > 12)
            actions.erase(actions.begin());
        std::string recent;
        for (const std::string& a : actions)
            recent += "\n  " + a;
        *context = context->substr(0, context->find("\nlast actions:")) + "\nlast actions:" + recent;
    }

    // Everything the dialog must hold after any action; "" when it does.
    std::string Check(DialogWindow& dialog, const std::string& typed, int typedInto)
    {
        std::string wrong;
        for (size_t i = 0; i < filter.fields.size(); ++i) {
            const Field& field = filter.fields[i];
            uint32_t value = Stored(i);
            std::string text = WindowText(dialog.Item(field.id));
            if (value < field.minimum || value > field.maximum)
                wrong += std::string(field.name) + " " + std::to_string(value) + " is out of bounds, its field " +
                         Quoted(text) + "\n";
            if (field.id == typedInto && text != ThroughCodePage(typed))
                wrong += std::string(field.name) + "'s field was rewritten\n";
        }
        if (filter.countSwitchesEndLevel) {
            if (dialog.Enabled(IDC_END_LEVEL) != (Stored(1) > 1))
                wrong += "the end level field is " + std::string(dialog.Enabled(IDC_END_LEVEL) ? "en" : "dis") +
                         "abled with count " + std::to_string(Stored(1)) + "\n";
        }
        std::string duration = WindowText(dialog.Item(IDC_DURATION));
        if (!WellFormedDuration(duration))
            wrong += "duration text " + Quoted(duration) + " is not well formed\n";
        if (!dialog.Live())
            wrong += "the dialog is no longer open and live\n";
        return wrong;
    }

    // Random actions on the open dialog, each checked; stops at the first fault.
    void Edit(DialogWindow& dialog, Rng& rng, int edits)
    {
        std::string wrong = Check(dialog, "", 0);
        if (!wrong.empty()) {
            ADD_FAILURE() << "as the dialog opened:\n" << wrong << *context;
            return;
        }
        for (int i = 0; i < edits; ++i) {
            const Field& field = filter.fields[rng.Below(uint32_t(filter.fields.size()))];
            std::string typed;
            int typedInto = 0;
            wrong.clear();
            switch (rng.Below(20)) {
            case 0:
            case 1: {  // an arrow key, which the up-down turns into a new number in the field
                UINT key = rng.OneIn(2) ? VK_UP : VK_DOWN;
                Did(std::string(key == VK_UP ? "up" : "down") + " arrow in " + field.name);
                dialog.PressKey(field.id, key);
                break;
            }
            case 2: {  // a notification that must change nothing, from a field or a button
                static const int kIds[] = {IDOK, IDCANCEL, IDC_ABOUT};
                bool fromField = rng.OneIn(2);
                int id = fromField ? field.id : kIds[rng.Below(3)];
                int code;
                do
                    code = rng.OneIn(2) ? int(rng.Below(0x500)) & 0xF00 : int(rng.Below(0x10000));
                while (code == (fromField ? EN_CHANGE : BN_CLICKED));
                Did("WM_COMMAND from " + std::to_string(id) + " with code " + std::to_string(code));
                std::vector<uint32_t> before;
                for (size_t f = 0; f < filter.fields.size(); ++f)
                    before.push_back(Stored(f));
                dialog.Command(id, code);
                for (size_t f = 0; f < filter.fields.size(); ++f)
                    if (Stored(f) != before[f])
                        wrong += std::string("a stray notification changed ") + filter.fields[f].name + "\n";
                break;
            }
            case 3:
                if (rng.OneIn(10)) {
                    Did("About, then its OK");
                    dialog.Click(IDC_ABOUT, [](DialogWindow& about) { about.Click(IDOK); });
                    break;
                }
                [[fallthrough]];
            case 4:
                if (rng.OneIn(4)) {
                    Did("the host moves the record");
                    host.MoveRecord();
                    break;
                }
                [[fallthrough]];
            case 5: {  // a new time base, shown once the interval's text changes
                int32_t timeScale, frameDuration;
                AnyTimeBase(rng, &timeScale, &frameDuration);
                host.SetTimeBase(timeScale, frameDuration);
                std::string current = WindowText(dialog.Item(IDC_INTERVAL));
                typed = current.size() && current.back() == ' ' ? current.substr(0, current.size() - 1)
                                                                   : current + " ";
                typedInto = IDC_INTERVAL;
                Did("time base " + std::to_string(timeScale) + "/" + std::to_string(frameDuration) +
                    ", interval text " + Quoted(typed));
                dialog.Type(IDC_INTERVAL, typed.c_str());
                break;
            }
            default:
                typed = AnyText(rng);
                typedInto = field.id;
                Did(std::string("type into ") + field.name + ": " + Quoted(typed));
                dialog.Type(field.id, typed.c_str());
                break;
            }
            wrong += Check(dialog, typed, typedInto);
            if (!wrong.empty()) {
                ADD_FAILURE() << wrong << *context;
                return;
            }
        }
    }

    void End(DialogWindow& dialog, Ending ending)
    {
        Did(std::string("end with ") + kEndingNames[int(ending)]);
        stored.clear();
        for (size_t f = 0; f < filter.fields.size(); ++f)
            stored.push_back(Stored(f));
        switch (ending) {
        case Ending::OkButton: dialog.Click(IDOK); break;
        case Ending::Enter: dialog.PressEnter(); break;
        case Ending::CancelButton: dialog.Click(IDCANCEL); break;
        case Ending::Escape: dialog.PressEscape(); break;
        case Ending::CloseBox: dialog.CloseBox(); break;
        }
    }
};

void Stress(const Filter& filter, uint64_t sessions, int editsPerSession, uint64_t stream)
{
    ASSERT_TRUE(Library(filter).Loaded()) << Library(filter).Path();
    const uint64_t seed = StressSeed();
    printf("%s: %" PRIu64 " sessions of %d actions, seed %s (STRESS_SEED=%s repeats the run)\n", filter.fileName,
           sessions, editsPerSession, SeedText(seed).c_str(), SeedText(seed).c_str());
    fflush(stdout);
    std::string context;
    FaultReporter faults(&context);
    // A session ends at its first fault; the run goes on to find others, up to a few.
    int faultySessions = 0;
    for (uint64_t index = 0; index < sessions && faultySessions < 3; ++index) {
        int failuresBefore = testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
        Rng rng = CaseRng(seed, index, stream);
        FakeHost host;
        int32_t timeScale, frameDuration;
        AnyTimeBase(rng, &timeScale, &frameDuration);
        host.SetTimeBase(timeScale, frameDuration);
        std::vector<uint32_t> initial;
        for (size_t f = 0; f < filter.fields.size(); ++f)
            initial.push_back(rng.OneIn(2) ? uint32_t(rng.Between(0, 300)) : AnyValue(rng));
        host.SetParamsHandle(host.NewBlock(initial));
        Ending ending = Ending(rng.Below(5));

        context = std::string(filter.fileName) + " dialog, seed " + SeedText(seed) + ", session " +
                  std::to_string(index) + ", time base " + std::to_string(timeScale) + "/" +
                  std::to_string(frameDuration) + ", block opened with";
        for (uint32_t value : initial)
            context += " " + std::to_string(value);
        Session session{filter, host, &context, {}, {}};
        short result = RunSetup(Library(filter), host, [&](DialogWindow& dialog) {
            session.Edit(dialog, rng, editsPerSession);
            session.End(dialog, ending);
        });

        bool confirmed = ending == Ending::OkButton || ending == Ending::Enter;
        EXPECT_EQ(result, confirmed ? 0 : 1) << context;
        for (size_t f = 0; f < filter.fields.size() && f < session.stored.size(); ++f)
            EXPECT_EQ(session.Stored(f), session.stored[f]) << "ending the dialog changed "
                                                            << filter.fields[f].name << "\n" << context;
        EXPECT_EQ(host.Problems(), "") << context;
        faultySessions += testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() > failuresBefore;
    }
}

TEST(StressDialog, LindqvarRandomEdits)
{
    Stress(kLindqvar, EnvNumber("STRESS_SESSIONS", 30), 80, 2);
}

TEST(StressDialog, OskeretRandomEdits)
{
    Stress(kOskeret, EnvNumber("STRESS_SESSIONS", 30), 80, 3);
}

}  // namespace
