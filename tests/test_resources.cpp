// Both libraries' resources, read back out of the built .prm files the way
// Windows reads them, and the export table the editor binds to.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../blend/blend_texts.h"
#include "../hold/hold_texts.h"
#include "../plugin/plugin_texts.h"
#include "../plugin/resource_ids.h"
#include "testhost/plugin_library.h"
#include "testhost/resource_reader.h"

namespace {

// Every check here runs once for each of the two libraries: the parameter row picks a module that
// stays loaded for the whole run, and that module or its file supplies what is compared. The
// property list is rebuilt byte by byte with a little-endian builder and compared as a hex dump.
// The version block is read twice, through the Windows version functions and through a small
// recursive parser that also shows order and terminators. The export table is walked directly in
// the mapped image. The fixture's setup must succeed first, because the tests use its module
// handle without checking it.
const WORD kJapanese = 0x0411;

// One parameter row per library. The file name doubles as the key by which Loaded picks the
// module.
struct Library {
    const char* fileName;
    const char* displayName;
    const char* productLine;
    const char* matchName;
};

const Library kLibraries[] = {
    {LINDQVAR_FILE_NAME, LINDQVAR_DISPLAY_NAME, LINDQVAR_PRODUCT_LINE, LINDQVAR_MATCH_NAME},
    {OSKERET_FILE_NAME, OSKERET_DISPLAY_NAME, OSKERET_PRODUCT_LINE, OSKERET_MATCH_NAME},
};

// gtest finds this by argument-dependent lookup and prints the file name in messages; without it a
// failing parameter would appear as the raw bytes of the struct.
void PrintTo(const Library& library, std::ostream* out) { *out << library.fileName; }

// Both libraries are loaded on the first call, whichever one is asked for, and the same two
// objects serve every later test. If one fails to load, only the tests with that parameter fail,
// since Loaded() is checked per library.
const PluginLibrary& Loaded(const Library& library)
{
    static PluginLibrary lindqvar(LINDQVAR_FILE_NAME);
    static PluginLibrary oskeret(OSKERET_FILE_NAME);
    // Compares contents, because equal string literals need not share one address.
    return std::string(library.fileName) == LINDQVAR_FILE_NAME ? lindqvar : oskeret;
}

class Resources : public ::testing::TestWithParam<Library> {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test goes on with the module
    // of a library that did not load.
    void SetUp() override { ASSERT_TRUE(Loaded(GetParam()).Loaded()) << Loaded(GetParam()).Path(); }
    HMODULE Module() const { return Loaded(GetParam()).Module(); }
    const std::string& Path() const { return Loaded(GetParam()).Path(); }
};

// Used for failure messages. The -1 makes the conversion count the terminating zero, hence length
// - 1. A result that does not fit in 256 bytes gives length 0, and so "?".
std::string Utf8(const wchar_t* text)
{
    char utf8[256];
    int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
    return length > 0 ? std::string(utf8, size_t(length - 1)) : "?";
}

// Sixteen bytes to a row, each row led by its offset, so a mismatch can be located: byte 16 opens
// the second row with "0010:". No bytes give an empty text.
std::string Hex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    char cell[8];
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i % 16 == 0) {
            snprintf(cell, sizeof cell, "%s%04x:", i ? "\n" : "", unsigned(i));
            text += cell;
        }
        snprintf(cell, sizeof cell, " %02x", bytes[i]);
        text += cell;
    }
    return text;
}

// Derives the other three names from the display name, so a changed name cannot leave the macros
// disagreeing. One side of each comparison is a std::string, so contents are compared, not
// pointers.
TEST_P(Resources, NamesFollowFromTheDisplayName)
{
    std::string name = GetParam().displayName;
    EXPECT_EQ(GetParam().productLine, name + "フィルター for Adobe Premiere");
    EXPECT_EQ(GetParam().matchName, MAKER_NAME " " + name);
    EXPECT_EQ(GetParam().fileName, name + ".prm");
}

TEST_P(Resources, FourResourcesAllInJapanese)
{
    std::vector<std::string> found = ResourceList(Module());
    // Sorting makes the result independent of enumeration order. The expected list must therefore
    // be written in sorted order too: "#16" comes before "#5" because '1' is less than '5'.
    std::sort(found.begin(), found.end());
    // type/name/language; #5 dialog, #16 version
    std::vector<std::string> expected = {"#16/1/0411", "#5/101/0411", "#5/102/0411", "PIPL/16000/0411"};
    EXPECT_EQ(found, expected);
}

// --- Property list -----------------------------------------------------------

struct Builder {
    std::vector<uint8_t> bytes;
    // Low byte first by shifting, whatever the byte order of the machine: 0x1234 becomes 34 12.
    void Add16(uint16_t value) { bytes.insert(bytes.end(), {uint8_t(value), uint8_t(value >> 8)}); }
    void Add32(uint32_t value)
    {
        Add16(uint16_t(value));
        Add16(uint16_t(value >> 16));
    }
    // A four-character code is the 32-bit number that reads it big-endian.
    void AddCode(const char* code)
    {
        const uint8_t* c = reinterpret_cast<const uint8_t*>(code);
        // Because Add32 stores the low byte first, a code ends up reversed: "8BIM" becomes
        // 0x3842494D and is stored as the bytes "MIB8". The argument must have at least four
        // characters.
        Add32(uint32_t(c[0]) << 24 | uint32_t(c[1]) << 16 | uint32_t(c[2]) << 8 | c[3]);
    }
    void AddBytes(const std::vector<uint8_t>& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }
};

std::vector<uint8_t> Le32(uint32_t value)
{
    Builder data;
    data.Add32(value);
    return data.bytes;
}

std::vector<uint8_t> Code(const char* code)
{
    Builder data;
    data.AddCode(code);
    return data.bytes;
}

// Length byte, the text in code page 932, then at least one zero up to a multiple of 4.
std::vector<uint8_t> LengthPrefixed(const char* utf8)
{
    std::wstring wide = Utf16(utf8);
    char text[256];
    // Passing the explicit size leaves the terminator out of the count, so length is the text
    // alone. It has to stay below 256 to fit the single length byte.
    int length = WideCharToMultiByte(932, 0, wide.c_str(), int(wide.size()), text, sizeof text, nullptr, nullptr);
    std::vector<uint8_t> data = {uint8_t(length)};
    for (int i = 0; i < length; ++i)
        data.push_back(uint8_t(text[i]));
    // The loop runs before it tests, so a text that already ends on a multiple of 4 still gets a
    // full four zeros. "Oskeret" makes 1 + 7 = 8 bytes and grows to 12; "Lindqvar" makes 9 and
    // gets three zeros, also 12.
    do
        data.push_back(0);
    while (data.size() % 4);
    return data;
}

TEST(LengthPrefixedString, ZeroFillIsNeverEmpty)
{
    EXPECT_EQ(Hex(LengthPrefixed("Oskeret")), "0000: 07 4f 73 6b 65 72 65 74 00 00 00 00");
    EXPECT_EQ(Hex(LengthPrefixed("Lindqvar")), "0000: 08 4c 69 6e 64 71 76 61 72 00 00 00");
}

// Compares the whole resource, so order, padding and sizes count as much as the values do.
TEST_P(Resources, PropertyListByteForByte)
{
    struct Property {
        const char* key;
        std::vector<uint8_t> data;
    };
    const Property properties[] = {
        {"kind", Code("VFlt")},
        {"name", LengthPrefixed(GetParam().displayName)},
        {"eMNA", LengthPrefixed(GetParam().matchName)},
        {"ePVR", Le32(0x00020002)},
        {"eSVR", Le32(3)},
        {"eVER", Le32(0x00280600)},
    };
    Builder expected;
    expected.Add16(1);  // reserved word
    expected.Add32(0);  // list version
    expected.Add32(6);  // property count
    for (const Property& property : properties) {
        expected.AddCode("8BIM");
        expected.AddCode(property.key);
        expected.Add32(0);
        // The stored size includes the zero fill, so for "Oskeret" it is 12, not 7 or 8.
        expected.Add32(uint32_t(property.data.size()));
        expected.AddBytes(property.data);
    }
    // Checks the expectation itself before it is used. The head takes 2 + 4 + 4 = 10 bytes, the
    // six property heads 6 * 16 = 96, the four plain values 16 and a 12-byte name makes 134, which
    // leaves 20 for the padded match name. A name that changes the padded length needs a new total
    // here.
    ASSERT_EQ(expected.bytes.size(), 154u);

    std::vector<uint8_t> found = ResourceBytes(Module(), "PIPL", IDR_PIPL, kJapanese);
    EXPECT_EQ(Hex(found), Hex(expected.bytes));
    // The comparison above does not stop the test, so a short or empty resource must be caught
    // before bytes 10 to 13 are read.
    ASSERT_GE(found.size(), 14u);
    EXPECT_EQ(std::string(found.begin() + 10, found.begin() + 14), "MIB8") << "first property at byte 10";
}

// --- About box ---------------------------------------------------------------

TEST_P(Resources, AboutBoxTemplate)
{
    DialogTemplate about = ReadDialogTemplate(ResourceBytes(Module(), MAKEINTRESOURCEA(5), IDD_ABOUT, kJapanese));
    // The frame and controls are compared only after the template has parsed.
    ASSERT_TRUE(about.valid);
    ExpectDialogFrame(about, 0x80C800C0, 162, 69, L"バージョン情報");
    ExpectControls(about, {
        // id    class     text                           style       x    y   cx   cy
        {IDOK,   L"#128", L"OK",                         0x50010001, 105, 48, 50,  14},
        {0xFFFF, L"#130", Utf16(GetParam().productLine), 0x50020000, 7,   7,  148, 8},
        {0xFFFF, L"#130", L"バージョン 1.01",            0x50020000, 95,  24, 60,  8},
        {0xFFFF, L"#130", Utf16(MAKER_NOTICE),           0x50020000, 7,   33, 92,  8},
    });
}

// Whether each of its texts fits its line: tests/test_dialog_texts_fit.cpp.

// --- Version block -----------------------------------------------------------

struct VersionInfo {
    std::vector<uint8_t> block;
    // A file without version information gives size 0, which skips the second call and leaves the
    // block empty.
    bool Load(const std::string& path)
    {
        DWORD size = GetFileVersionInfoSizeA(path.c_str(), nullptr);
        block.assign(size, 0);
        return size && GetFileVersionInfoA(path.c_str(), 0, size, block.data());
    }
    // The returned pointer leads into block, so it is good only while this object lives and is not
    // loaded again. A path that is not found gives null. The unit of length depends on the path:
    // characters for a string, bytes for the root and the translation.
    const void* Value(const std::wstring& path, UINT* length)
    {
        void* value = nullptr;
        if (!VerQueryValueW(block.data(), path.c_str(), &value, length))
            return nullptr;
        return value;
    }
};

TEST_P(Resources, VersionFixedPartSaysOnePointZero)
{
    VersionInfo version;
    ASSERT_TRUE(version.Load(Path()));
    UINT length = 0;
    const VS_FIXEDFILEINFO* fixed = static_cast<const VS_FIXEDFILEINFO*>(version.Value(L"\\", &length));
    ASSERT_NE(fixed, nullptr);
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    struct Field {
        const char* name;
        DWORD found, expected;
    };
    // A table with EXPECT rather than ASSERT, so one run reports every field that differs, by
    // name. Each version is split over two numbers of two 16-bit parts: 0x00010000 and 0 read as
    // 1.0.0.0.
    const Field fields[] = {
        {"signature", fixed->dwSignature, 0xFEEF04BD},
        {"file version, high", fixed->dwFileVersionMS, 0x00010000},
        {"file version, low", fixed->dwFileVersionLS, 0},
        {"product version, high", fixed->dwProductVersionMS, 0x00010000},
        {"product version, low", fixed->dwProductVersionLS, 0},
        {"flags mask", fixed->dwFileFlagsMask, 0x3F},
        {"flags", fixed->dwFileFlags, 0},
        {"operating system", fixed->dwFileOS, 0x00040004},
        {"file type", fixed->dwFileType, 2},
        {"file subtype", fixed->dwFileSubtype, 0},
        {"file date, high", fixed->dwFileDateMS, 0},
        {"file date, low", fixed->dwFileDateLS, 0},
    };
    for (const Field& field : fields)
        EXPECT_EQ(field.found, field.expected) << field.name;
}

TEST_P(Resources, VersionStringsAndTranslation)
{
    VersionInfo version;
    ASSERT_TRUE(version.Load(Path()));
    struct Text {
        const wchar_t* key;
        std::wstring expected;
    };
    const Text texts[] = {
        {L"CompanyName", Utf16(MAKER_NAME)},
        {L"FileDescription", Utf16(GetParam().productLine)},
        {L"FileVersion", L"1, 1, 0, 0"},
        {L"InternalName", Utf16(GetParam().matchName)},
        {L"LegalCopyright", Utf16(MAKER_NOTICE)},
        {L"OriginalFilename", Utf16(GetParam().fileName)},
        {L"ProductName", Utf16(GetParam().productLine)},
        {L"ProductVersion", L"1, 1, 0, 0"},
    };
    for (const Text& text : texts) {
        UINT length = 0;
        // The path names language 0411 and code page 04b0, the same pair that the translation
        // entry below must give, since readers build this path from that entry.
        const wchar_t* value =
            static_cast<const wchar_t*>(version.Value(std::wstring(L"\\StringFileInfo\\041104b0\\") + text.key, &length));
        ASSERT_NE(value, nullptr) << "no " << Utf8(text.key);
        EXPECT_EQ(std::wstring(value), text.expected) << Utf8(text.key);
    }

    UINT length = 0;
    const WORD* translation = static_cast<const WORD*>(version.Value(L"\\VarFileInfo\\Translation", &length));
    ASSERT_NE(translation, nullptr);
    ASSERT_EQ(length, 4u) << "one language and code page pair";
    EXPECT_EQ(translation[0], 0x0411);
    EXPECT_EQ(translation[1], 0x04B0);
}

// A node of the raw version block: key, value and children, as stored.
struct VersionNode {
    std::wstring key;
    WORD type = 0;                 // 1 text, 0 binary
    std::vector<wchar_t> text;     // text values, every stored character
    // In bytes for both types, although the block stores a text's length in characters.
    size_t valueBytes = 0;
    std::vector<VersionNode> children;
};

// Reads the node at offset at and, recursively, its children. On success *end is the unrounded end
// of the node, and the caller rounds it up to find the next sibling. False means that a length
// does not fit, and the node may then be partly filled.
bool ReadVersionNode(const std::vector<uint8_t>& block, size_t at, VersionNode* node, size_t* end)
{
    // Does no bounds check of its own; each use follows a check that the offset lies within the
    // block.
    auto word = [&](size_t offset) { return WORD(block[offset] | block[offset + 1] << 8); };
    if (at + 6 > block.size())
        return false;
    WORD length = word(at), valueLength = word(at + 2);
    node->type = word(at + 4);
    *end = at + length;
    // A length below the six-byte head is refused, which also guarantees that the child loop moves
    // forward.
    if (length < 6 || *end > block.size())
        return false;
    size_t p = at + 6;
    for (; p + 2 <= *end && word(p); p += 2)
        node->key += wchar_t(word(p));
    // Skips the key's zero and rounds up to a multiple of 4 from the start of the block. For the
    // root, the 15 characters of VS_VERSION_INFO end at 6 + 30 = 36, and 38 rounds up to 40. The
    // 52-byte fixed part then ends at 92, where the first child starts.
    p = (p + 2 + 3) & ~size_t(3);
    node->valueBytes = node->type == 1 ? valueLength * 2u : valueLength;
    if (p + node->valueBytes > *end)
        return false;
    for (size_t i = 0; node->type == 1 && i < valueLength; ++i)
        node->text.push_back(wchar_t(word(p + 2 * i)));
    p = (p + node->valueBytes + 3) & ~size_t(3);
    // Whatever is left inside the node's length is children; a leaf has none and skips the loop.
    while (p < *end) {
        VersionNode child;
        size_t childEnd = 0;
        if (!ReadVersionNode(block, p, &child, &childEnd))
            return false;
        node->children.push_back(child);
        p = (childEnd + 3) & ~size_t(3);
    }
    return true;
}

std::vector<std::wstring> KeysOf(const VersionNode& node)
{
    std::vector<std::wstring> keys;
    for (const VersionNode& child : node.children)
        keys.push_back(child.key);
    return keys;
}

// The version functions look values up by key, so they cannot show order, extra entries or doubled
// terminators. Reading the raw nodes does.
TEST_P(Resources, VersionBlockHoldsOneTableInOrder)
{
    std::vector<uint8_t> block = ResourceBytes(Module(), MAKEINTRESOURCEA(16), 1, kJapanese);
    VersionNode root;
    size_t end = 0;
    ASSERT_TRUE(ReadVersionNode(block, 0, &root, &end));
    EXPECT_EQ(root.key, L"VS_VERSION_INFO");
    EXPECT_EQ(root.valueBytes, sizeof(VS_FIXEDFILEINFO));
    // Comparing the keys fatally also proves that children[0] and children[1] exist before they
    // are indexed.
    ASSERT_EQ(KeysOf(root), (std::vector<std::wstring>{L"StringFileInfo", L"VarFileInfo"}));

    const VersionNode& stringInfo = root.children[0];
    ASSERT_EQ(KeysOf(stringInfo), std::vector<std::wstring>{L"041104b0"});
    const VersionNode& table = stringInfo.children[0];
    std::vector<std::wstring> order = {L"CompanyName", L"FileDescription", L"FileVersion", L"InternalName",
                                       L"LegalCopyright", L"OriginalFilename", L"ProductName", L"ProductVersion"};
    EXPECT_EQ(KeysOf(table), order);
    for (const VersionNode& string : table.children) {
        // Exactly one terminating zero, counted in the stored length.
        ASSERT_FALSE(string.text.empty()) << Utf8(string.key.c_str());
        EXPECT_EQ(string.text.back(), L'\0') << Utf8(string.key.c_str());
        // "1, 1, 0, 0" must store 11 characters, ten and one zero. A second zero would pass
        // unnoticed in the lookup test, which reads only up to the first.
        EXPECT_EQ(std::count(string.text.begin(), string.text.end(), L'\0'), 1) << Utf8(string.key.c_str());
    }
    EXPECT_EQ(KeysOf(root.children[1]), std::vector<std::wstring>{L"Translation"});
}

// --- Export table ------------------------------------------------------------

TEST_P(Resources, ExportTableNamesTheFileAndOnlyXFilter)
{
    const uint8_t* base = reinterpret_cast<const uint8_t*>(Module());
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const IMAGE_NT_HEADERS32* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    ASSERT_NE(directory.VirtualAddress, 0u);
    const IMAGE_EXPORT_DIRECTORY* exports =
        reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);

    EXPECT_STREQ(reinterpret_cast<const char*>(base + exports->Name), GetParam().fileName);
    EXPECT_EQ(exports->Base, 1u);
    ASSERT_EQ(exports->NumberOfFunctions, 1u);
    ASSERT_EQ(exports->NumberOfNames, 1u);
    const DWORD* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    const WORD* ordinals = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);
    const DWORD* functions = reinterpret_cast<const DWORD*>(base + exports->AddressOfFunctions);
    EXPECT_STREQ(reinterpret_cast<const char*>(base + names[0]), "xFilter");
    // The stored number is an index into the function table; adding the base of 1 gives the
    // ordinal.
    EXPECT_EQ(ordinals[0], 0) << "xFilter is ordinal 1";
    // Ties the entry read by hand to the address the loader hands out for the same name.
    EXPECT_EQ(reinterpret_cast<FARPROC>(base + functions[0]), GetProcAddress(Module(), "xFilter"));
}

// The display name becomes the suffix of each test name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(BothLibraries, Resources, ::testing::ValuesIn(kLibraries),
                         [](const ::testing::TestParamInfo<Library>& info) { return info.param.displayName; });

}  // namespace
