/*
 * Lists and copies a module's resources, decodes classic dialog templates into plain structs, and
 * checks those structs with GoogleTest expectations. The listing runs as three nested enumerations
 * that share one ListContext. Decoding goes through TemplateReader, a cursor that notes an attempt
 * to read past the end instead of failing at once, so ReadDialogTemplate judges validity when it
 * is done. WithFontName builds on the byte offsets which that decoding records.
 */
#include "resource_reader.h"

#include <gtest/gtest.h>
#include <stdio.h>

std::vector<uint8_t> ResourceBytes(HMODULE module, LPCSTR type, WORD id, WORD language)
{
    HRSRC found = FindResourceExA(module, type, MAKEINTRESOURCEA(id), language);
    if (!found)
        return {};
    const uint8_t* data = static_cast<const uint8_t*>(LockResource(LoadResource(module, found)));
    // The resource's memory belongs to the module, so the bytes are copied and stay usable after
    // it is unloaded.
    return std::vector<uint8_t>(data, data + SizeofResource(module, found));
}

static std::string ResourceName(LPCSTR name, const char* numberPrefix)
{
    // A numbered name is a small integer passed in place of a pointer and must not be read as a
    // string. Type 5 with prefix "#" becomes "#5".
    if (IS_INTRESOURCE(name))
        return numberPrefix + std::to_string(reinterpret_cast<uintptr_t>(name));
    return name;
}

// The outer callbacks set type and name before they start the enumeration inside them, so
// AddLanguage finds both parts ready.
struct ListContext {
    std::vector<std::string>* list;
    std::string type, name;
};

static BOOL CALLBACK AddLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR context)
{
    ListContext* list = reinterpret_cast<ListContext*>(context);
    char text[8];
    // Four hex digits with leading zeros: 0x411 becomes "0411".
    snprintf(text, sizeof text, "%04x", language);
    list->list->push_back(list->type + "/" + list->name + "/" + text);
    return TRUE;
}

static BOOL CALLBACK AddName(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR context)
{
    ListContext* list = reinterpret_cast<ListContext*>(context);
    list->name = ResourceName(name, "");
    EnumResourceLanguagesA(module, type, name, AddLanguage, context);
    return TRUE;
}

static BOOL CALLBACK AddType(HMODULE module, LPSTR type, LONG_PTR context)
{
    ListContext* list = reinterpret_cast<ListContext*>(context);
    list->type = ResourceName(type, "#");
    EnumResourceNamesA(module, type, AddName, context);
    return TRUE;
}

std::vector<std::string> ResourceList(HMODULE module)
{
    std::vector<std::string> list;
    ListContext context = {&list, "", ""};
    // The callbacks run before this call returns, so they can work on the local list and context.
    EnumResourceTypesA(module, AddType, reinterpret_cast<LONG_PTR>(&context));
    return list;
}

namespace {

// Once a word doesn't fit, overrun stays set; the read gives 0 and the position doesn't move.
struct TemplateReader {
    const std::vector<uint8_t>& bytes;
    size_t at = 0;
    bool overrun = false;

    WORD Word()
    {
        if (at + 2 > bytes.size()) {
            overrun = true;
            return 0;
        }
        // Low byte first: 0x34, 0x12 gives 0x1234.
        WORD value = WORD(bytes[at] | bytes[at + 1] << 8);
        at += 2;
        return value;
    }
    DWORD Dword()
    {
        // The low word is read in its own statement, because the operands of | have no fixed order
        // of evaluation.
        DWORD low = Word();
        return low | DWORD(Word()) << 16;
    }
    std::wstring String()
    {
        std::wstring text;
        // The closing zero is consumed too, which leaves the position just after the string.
        for (WORD c = Word(); c != 0 && !overrun; c = Word())
            text += wchar_t(c);
        return text;
    }
    TemplateName Name()
    {
        TemplateName name;
        size_t start = at;
        WORD first = Word();
        // 0xFFFF announces an ordinal in the next word and 0 means no name. Anything else is
        // already the string's first character, so the reader steps back to read it again.
        if (first == 0xFFFF) {
            name.isOrdinal = true;
            name.ordinal = Word();
        } else if (first != 0) {
            at = start;
            name.text = String();
        }
        return name;
    }
    // Rounds up to a multiple of 4 counted from the template's start: 18 becomes 20, and 20 stays.
    void AlignToDword() { at = (at + 3) & ~size_t(3); }
};

}  // namespace

DialogTemplate ReadDialogTemplate(const std::vector<uint8_t>& bytes)
{
    DialogTemplate dialog;
    TemplateReader in{bytes};
    dialog.style = in.Dword();
    dialog.exStyle = in.Dword();
    WORD itemCount = in.Word();
    dialog.x = short(in.Word());
    dialog.y = short(in.Word());
    dialog.cx = short(in.Word());
    dialog.cy = short(in.Word());
    dialog.menu = in.Name();
    dialog.windowClass = in.Name();
    dialog.caption = in.String();
    // Point size and font name are present only with this style bit; reading them without it would
    // shift everything after.
    if (dialog.style & DS_SETFONT) {
        dialog.pointSize = in.Word();
        dialog.fontNameAt = in.at;
        dialog.fontName = in.String();
    }
    // Stopping on overrun keeps a large itemCount in a short template from adding item after item
    // of zeros.
    for (WORD i = 0; i < itemCount && !in.overrun; ++i) {
        in.AlignToDword();
        if (i == 0)
            dialog.firstItemAt = in.at;
        DialogItem item;
        item.style = in.Dword();
        item.exStyle = in.Dword();
        item.x = short(in.Word());
        item.y = short(in.Word());
        item.cx = short(in.Word());
        item.cy = short(in.Word());
        item.id = in.Word();
        item.windowClass = in.Name();
        item.text = in.Name();
        item.creationDataSize = in.Word();
        if (item.creationDataSize)  // counts its own size word
            in.at += item.creationDataSize - 2;
        dialog.items.push_back(item);
    }
    // The extended form starts with the words 1, 0xFFFF, which read as a style.
    bool extended = (dialog.style & 0xFFFF0000) == 0xFFFF0000 && (dialog.style & 0xFFFF) == 1;
    dialog.valid = !extended && !in.overrun && in.at <= bytes.size();
    return dialog;
}

std::vector<uint8_t> WithFontName(const std::vector<uint8_t>& bytes, const std::wstring& fontName)
{
    DialogTemplate dialog = ReadDialogTemplate(bytes);
    // Without a first item firstItemAt would still be 0, and there would be no place to join the
    // two halves.
    if (!dialog.valid || !(dialog.style & DS_SETFONT) || dialog.items.empty())
        return {};
    std::vector<uint8_t> changed(bytes.begin(), bytes.begin() + dialog.fontNameAt);
    // The added zero becomes the name's terminator; each character is written low byte first.
    for (wchar_t c : fontName + L'\0') {
        changed.push_back(uint8_t(c));
        changed.push_back(uint8_t(c >> 8));
    }
    // Pads to a multiple of 4, say from 42 to 44 bytes. The old items began on such a boundary
    // too, so the alignment inside them still holds.
    changed.resize((changed.size() + 3) & ~size_t(3), 0);
    changed.insert(changed.end(), bytes.begin() + dialog.firstItemAt, bytes.end());
    return changed;
}

std::wstring Utf16(const char* utf8)
{
    // With length -1 the terminator is counted: "ab" gives 3, and the last resize cuts it to 2.
    // Invalid UTF-8 gives 0 and so the marker text.
    int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
    if (length <= 0)
        return L"<not UTF-8>";
    std::wstring text(size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, &text[0], length);
    text.resize(size_t(length - 1));
    return text;
}

std::wstring NameText(const TemplateName& name)
{
    return name.isOrdinal ? L"#" + std::to_wstring(name.ordinal) : name.text;
}

void ExpectDialogFrame(const DialogTemplate& dialog, DWORD style, short cx, short cy, const std::wstring& caption)
{
    EXPECT_EQ(dialog.style, style);
    EXPECT_EQ(dialog.exStyle, 0u);
    EXPECT_EQ(dialog.x, 0);
    EXPECT_EQ(dialog.y, 0);
    EXPECT_EQ(dialog.cx, cx);
    EXPECT_EQ(dialog.cy, cy);
    EXPECT_TRUE(!dialog.menu.isOrdinal && dialog.menu.text.empty()) << "no menu";
    EXPECT_TRUE(!dialog.windowClass.isOrdinal && dialog.windowClass.text.empty()) << "the default dialog class";
    EXPECT_EQ(dialog.caption, caption);
    EXPECT_EQ(dialog.pointSize, 9);
    EXPECT_EQ(dialog.fontName, L"MS UI Gothic");
}

void ExpectControls(const DialogTemplate& dialog, const std::vector<ExpectedControl>& expected)
{
    // ASSERT leaves the function when the counts differ, which keeps the indexing below in range.
    ASSERT_EQ(dialog.items.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("control " + std::to_string(i + 1));
        const DialogItem& item = dialog.items[i];
        EXPECT_EQ(item.id, expected[i].id);
        EXPECT_EQ(NameText(item.windowClass), expected[i].windowClass);
        EXPECT_FALSE(item.text.isOrdinal);
        EXPECT_EQ(item.text.text, expected[i].text);
        EXPECT_EQ(item.style, expected[i].style);
        EXPECT_EQ(item.exStyle, 0u);
        EXPECT_EQ(item.x, expected[i].x);
        EXPECT_EQ(item.y, expected[i].y);
        EXPECT_EQ(item.cx, expected[i].cx);
        EXPECT_EQ(item.cy, expected[i].cy);
        EXPECT_EQ(item.creationDataSize, 0);
    }
}
