// Every text of the settings dialogs and the About box stands whole in 9-point
// Japanese. Each template is built again in each of two stand-in fonts:
// IPAGothic, whose Latin letters are all 6 px wide, so that a dialog unit
// holds the fewest pixels of a full-width character (the worst case), and
// IPAPGothic, proportional like "MS UI Gothic". Each static's and group box's
// text is measured in the control's own font and held against the width that
// the dialog's base units under that font give the control.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "../plugin/resource_ids.h"
#include "testhost/plugin_library.h"
#include "testhost/resource_reader.h"

namespace {

const WORD kJapanese = 0x0411;

// A group box draws its caption 7 px in from either side of its frame.
const int kCaptionIndent = 7;

// The texts the duration field is given at run time, the longest first: the
// most the 32-bit reckoning could ever show (hundredths just below 2^31), and
// 65535 x 255 frames at 6 frames per second (600/100). Both fonts give every
// digit one width, so each stands for every text of its length.
const std::vector<std::wstring> kDurationTexts = {L"21474836.47", L"2785237.50"};

struct Dialog {
    const char* fileName;
    WORD id;
    const char* name;
};
const Dialog kDialogs[] = {
    {"Lindqvar.prm", IDD_SETTINGS, "LindqvarSettings"},
    {"Oskeret.prm", IDD_SETTINGS, "OskeretSettings"},
    {"Lindqvar.prm", IDD_ABOUT, "LindqvarAbout"},
    {"Oskeret.prm", IDD_ABOUT, "OskeretAbout"},
};
const wchar_t* const kFonts[] = {L"IPAGothic", L"IPAPGothic"};

INT_PTR CALLBACK StillDlgProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

std::string Utf8(const std::wstring& text)
{
    int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(size_t(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &utf8[0], length, nullptr, nullptr);
    utf8.resize(size_t(length - 1));
    return utf8;
}

// The text's one line in the control's font: its width and height in pixels.
// Without DT_NOPREFIX, DrawText leaves out each '&' that marks an access key,
// as the control draws it: as an underline of the next letter.
SIZE LineSize(HWND control, const std::wstring& text, bool accessKeys)
{
    HDC dc = GetDC(control);
    HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
    RECT needed = {0, 0, 0, 0};
    DrawTextW(dc, text.c_str(), -1, &needed, DT_CALCRECT | DT_SINGLELINE | (accessKeys ? 0 : DT_NOPREFIX));
    SelectObject(dc, previous);
    ReleaseDC(control, dc);
    return {needed.right - needed.left, needed.bottom - needed.top};
}

// The fewest dialog units that give at least `pixels` under the base unit.
int UnitsFor(int pixels, int baseUnit)
{
    int units = 0;
    while (MulDiv(units, baseUnit, 4) < pixels)
        ++units;
    return units;
}

std::wstring FaceOf(HWND window)
{
    HDC dc = GetDC(window);
    HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(window, WM_GETFONT, 0, 0)));
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, face);
    SelectObject(dc, previous);
    ReleaseDC(window, dc);
    return face;
}

struct Box {
    int left, top, right, bottom;
};
Box BoxOf(const DialogItem& item) { return {item.x, item.y, item.x + item.cx, item.y + item.cy}; }
bool Overlap(const Box& a, const Box& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
bool Inside(const Box& inner, const Box& outer)
{
    return outer.left < inner.left && inner.right < outer.right && outer.top < inner.top && inner.bottom < outer.bottom;
}
bool IsGroup(const DialogItem& item)
{
    return NameText(item.windowClass) == L"#128" && (item.style & BS_TYPEMASK) == BS_GROUPBOX;
}

class DialogTexts : public testing::TestWithParam<std::tuple<Dialog, const wchar_t*>> {};

TEST_P(DialogTexts, FitTheirControls)
{
    const Dialog& which = std::get<0>(GetParam());
    const std::wstring font = std::get<1>(GetParam());
    PluginLibrary library(which.fileName);
    ASSERT_TRUE(library.Loaded()) << library.Path();
    std::vector<uint8_t> bytes = ResourceBytes(library.Module(), MAKEINTRESOURCEA(5), which.id, kJapanese);
    DialogTemplate layout = ReadDialogTemplate(bytes);
    ASSERT_TRUE(layout.valid);
    std::vector<uint8_t> inFont = WithFontName(bytes, font);
    ASSERT_FALSE(inFont.empty());

    INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_UPDOWN_CLASS};
    InitCommonControlsEx(&classes);  // the settings dialogs' up-downs, as the editor registers them
    HWND dialog = CreateDialogIndirectParamW(library.Module(), reinterpret_cast<LPCDLGTEMPLATEW>(inFont.data()),
                                             nullptr, StillDlgProc, 0);
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(FaceOf(dialog), font) << "the font is missing, and another stands in for it";
    RECT units = {0, 0, 4, 8};
    MapDialogRect(dialog, &units);
    const int baseX = units.right, baseY = units.bottom;
    printf("%s in %s: base units %d x %d px\n", which.name, Utf8(font).c_str(), baseX, baseY);

    // The dialog manager makes the controls in template order, each below the one before.
    HWND control = GetWindow(dialog, GW_CHILD);
    for (const DialogItem& item : layout.items) {
        ASSERT_NE(control, nullptr);
        ASSERT_EQ(WORD(GetDlgCtrlID(control)), item.id);
        bool isStatic = NameText(item.windowClass) == L"#130", isGroup = IsGroup(item);
        if (isStatic || isGroup) {
            int width = MulDiv(item.cx, baseX, 4), height = MulDiv(item.cy, baseY, 8);
            RECT client;
            GetClientRect(control, &client);
            EXPECT_EQ(client.right, width) << "control at " << item.x << ", " << item.y;
            int room = isGroup ? width - 2 * kCaptionIndent : width;
            std::vector<std::wstring> texts = {item.text.text};
            if (which.id == IDD_SETTINGS && item.id == IDC_DURATION) {
                texts = kDurationTexts;
                for (wchar_t digit = L'1'; digit <= L'9'; ++digit)
                    EXPECT_EQ(LineSize(control, std::wstring(1, digit), false).cx, LineSize(control, L"0", false).cx)
                        << "digits of different widths: the duration texts no longer stand for all of their length";
            }
            for (const std::wstring& text : texts) {
                SIZE needed = LineSize(control, text, !(isStatic && (item.style & SS_NOPREFIX)));
                printf("  \"%s\" at %d, %d: %d of %d px (%d of %d dialog units)\n", Utf8(text).c_str(), item.x,
                       item.y, int(needed.cx), room, UnitsFor(int(needed.cx) + width - room, baseX),
                       item.cx);
                EXPECT_LE(needed.cx, room) << "\"" << Utf8(text) << "\" at " << item.x << ", " << item.y
                                           << " is cut: it needs " << needed.cx << " px and has " << room;
                if (isStatic) {
                    EXPECT_LE(needed.cy, height) << "\"" << Utf8(text) << "\" is taller than its control";
                }
            }
        }
        control = GetWindow(control, GW_HWNDNEXT);
    }
    DestroyWindow(dialog);
}

INSTANTIATE_TEST_SUITE_P(InBothFonts, DialogTexts,
                         testing::Combine(testing::ValuesIn(kDialogs), testing::ValuesIn(kFonts)),
                         [](const testing::TestParamInfo<std::tuple<Dialog, const wchar_t*>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + Utf8(std::get<1>(info.param));
                         });

// Room made for a text must not be taken from a neighbour. In dialog units:
// every control lies within the dialog; no two overlap but an up-down and its
// buddy, the control before it; each lies wholly inside a group box's frame
// or clear of every group box.
class DialogLayout : public testing::TestWithParam<Dialog> {};

TEST_P(DialogLayout, ControlsKeepApart)
{
    PluginLibrary library(GetParam().fileName);
    ASSERT_TRUE(library.Loaded()) << library.Path();
    DialogTemplate dialog =
        ReadDialogTemplate(ResourceBytes(library.Module(), MAKEINTRESOURCEA(5), GetParam().id, kJapanese));
    ASSERT_TRUE(dialog.valid);
    const std::vector<DialogItem>& items = dialog.items;
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE("control " + std::to_string(i + 1) + " \"" + Utf8(items[i].text.text) + "\"");
        Box box = BoxOf(items[i]);
        EXPECT_TRUE(box.left >= 0 && box.top >= 0 && box.right <= dialog.cx && box.bottom <= dialog.cy)
            << "beyond the dialog's " << dialog.cx << " x " << dialog.cy;
        for (size_t j = i + 1; j < items.size(); ++j) {
            bool buddies = j == i + 1 && items[j].windowClass.text == L"msctls_updown32";
            if (IsGroup(items[i]) && IsGroup(items[j])) {
                EXPECT_FALSE(Overlap(box, BoxOf(items[j]))) << "group boxes overlap: control " << j + 1;
            } else if (IsGroup(items[i]) || IsGroup(items[j])) {
                const DialogItem& group = IsGroup(items[i]) ? items[i] : items[j];
                const DialogItem& other = IsGroup(items[i]) ? items[j] : items[i];
                EXPECT_TRUE(Inside(BoxOf(other), BoxOf(group)) || !Overlap(BoxOf(other), BoxOf(group)))
                    << "and control " << j + 1 << " cross: neither lies inside the other's frame nor clear of it";
            } else if (!buddies) {
                EXPECT_FALSE(Overlap(box, BoxOf(items[j])))
                    << "overlaps control " << j + 1 << " \"" << Utf8(items[j].text.text) << "\"";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllDialogs, DialogLayout, testing::ValuesIn(kDialogs),
                         [](const testing::TestParamInfo<Dialog>& info) { return std::string(info.param.name); });

}  // namespace
