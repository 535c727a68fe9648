// A library's resources, read the way Windows reads them, and a reader for
// classic (non-extended) dialog templates.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>

// The bytes of one resource in one language; empty when there is none.
std::vector<uint8_t> ResourceBytes(HMODULE module, LPCSTR type, WORD id, WORD language);

// Every resource of the module as "type/name/language", e.g. "PIPL/16000/0411"
// or "#5/101/0411" (types and names given by number carry '#' / no prefix).
std::vector<std::string> ResourceList(HMODULE module);

// A name-or-ordinal field of a dialog template: none, an ordinal or a string.
struct TemplateName {
    bool isOrdinal = false;
    WORD ordinal = 0;
    std::wstring text;  // when not an ordinal; empty for none
};

struct DialogItem {
    DWORD style = 0, exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    WORD id = 0;
    TemplateName windowClass;
    TemplateName text;
    WORD creationDataSize = 0;
};

struct DialogTemplate {
    bool valid = false;  // a classic template, read to its last byte without overrun
    DWORD style = 0, exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    TemplateName menu;
    TemplateName windowClass;
    std::wstring caption;
    WORD pointSize = 0;  // with DS_SETFONT
    std::wstring fontName;
    size_t fontNameAt = 0, firstItemAt = 0;  // byte offsets in the template
    std::vector<DialogItem> items;
};

DialogTemplate ReadDialogTemplate(const std::vector<uint8_t>& bytes);

// The same template with another font name (a DS_SETFONT template), its
// controls moved to keep their 4-byte alignment.
std::vector<uint8_t> WithFontName(const std::vector<uint8_t>& bytes, const std::wstring& fontName);

// A class or text as tables of expected controls spell it: "#128" for an ordinal.
std::wstring NameText(const TemplateName& name);

// The dialogs' common frame: at (0, 0), no extended style, no menu, the
// default dialog class, 9-point "MS UI Gothic".
void ExpectDialogFrame(const DialogTemplate& dialog, DWORD style, short cx, short cy, const std::wstring& caption);

// One control as a table of what a template must hold states it.
struct ExpectedControl {
    WORD id;
    std::wstring windowClass, text;  // the predefined classes as "#128" (button), "#129", "#130"
    DWORD style;
    short x, y, cx, cy;
};

// The template's controls are exactly these, in order, each with extended
// style 0 and no creation data; a failure names the control.
void ExpectControls(const DialogTemplate& dialog, const std::vector<ExpectedControl>& expected);

// UTF-8 text, as the names headers spell it, in UTF-16.
std::wstring Utf16(const char* utf8);
