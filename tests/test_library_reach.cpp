// What the built libraries reach outside themselves, read from the files on
// disk: every imported function must stand on allowed_imports.txt (with its
// reason), none may open files, the registry, the network or processes, and
// xFilter is the only export.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "../registry/filter_registry.h"
#include "testhost/plugin_library.h"

namespace {

struct Import {
    // The DLL name keeps the spelling found in the file. Comparisons ignore its case, while
    // function names must match exactly.
    std::string dll, function;  // function "#n" when imported by ordinal
    std::string Text() const { return dll + "!" + function; }
};

// Just enough of a PE32 reader for the import and export directories, with
// every read checked against the file's size.
class PeFile {
public:
    // A file that cannot be opened leaves bytes_ empty, so the first read in Parse fails and
    // Error() says so; nothing is thrown for it.
    explicit PeFile(const std::string& path)
    {
        std::ifstream file(path, std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        Parse();
    }

    // Check this first: parsing stops at the first failure, and the lists then hold only what was
    // read before it.
    const std::string& Error() const { return error_; }
    const std::vector<Import>& Imports() const { return imports_; }
    const std::vector<std::string>& ExportNames() const { return exportNames_; }
    // Counts the entries of the export address table, so functions exported by ordinal alone count
    // here although ExportNames does not show them.
    uint32_t ExportedFunctions() const { return exportedFunctions_; }
    uint32_t DelayImportBytes() const { return delayImportBytes_; }
    uint16_t Characteristics() const { return characteristics_; }

private:
    template <typename T>
    bool ReadAt(uint64_t offset, T* value)
    {
        // Offsets are 64-bit, so adding a 32-bit file field to a section's offset cannot wrap
        // before this comparison.
        if (offset + sizeof(T) > bytes_.size())
            return Fail("read past the end of the file at " + std::to_string(offset));
        // Structures in the file need not be aligned for T, so the bytes are copied out rather
        // than read through a cast pointer.
        memcpy(value, bytes_.data() + offset, sizeof(T));
        return true;
    }
    bool Fail(const std::string& why)
    {
        // The first failure is the cause and later ones only follow from it, so it is kept. For an
        // empty file the message is the failed read at 0, not "not an MZ file".
        if (error_.empty())
            error_ = why;
        return false;
    }
    // File offset of a relative virtual address, through the section table.
    bool OffsetOf(uint32_t rva, uint64_t* offset)
    {
        for (const IMAGE_SECTION_HEADER& section : sections_) {
            // The two sizes differ in practice: raw data is padded to the file alignment, and the
            // virtual size can run past it into zero-filled memory. The larger one covers both.
            uint32_t size = std::max(section.Misc.VirtualSize, section.SizeOfRawData);
            // Subtracting after the lower bound is known to hold avoids the wrap that
            // VirtualAddress + size could have. With a section at 0x2000 whose data starts at
            // 0x600 in the file, address 0x2010 becomes offset 0x610.
            if (rva >= section.VirtualAddress && rva - section.VirtualAddress < size) {
                *offset = uint64_t(section.PointerToRawData) + (rva - section.VirtualAddress);
                return true;
            }
        }
        return Fail("address " + std::to_string(rva) + " lies in no section");
    }
    bool StringAt(uint32_t rva, std::string* text)
    {
        uint64_t offset;
        if (!OffsetOf(rva, &offset))
            return false;
        text->clear();
        // The loop stops at the terminating zero or at a failed read, and both look alike here;
        // the return below tells them apart by the recorded error.
        for (char c; ReadAt(offset++, &c) && c;)
            text->push_back(c);
        return error_.empty();
    }

    void Parse()
    {
        IMAGE_DOS_HEADER dos;
        IMAGE_NT_HEADERS32 nt;
        if (!ReadAt(0, &dos) || dos.e_magic != IMAGE_DOS_SIGNATURE)
            return void(Fail("not an MZ file"));
        // The magic number matters because a 64-bit image has a larger optional header, with its
        // data directories at other offsets than this structure gives.
        if (!ReadAt(dos.e_lfanew, &nt) || nt.Signature != IMAGE_NT_SIGNATURE ||
            nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC)
            return void(Fail("not a PE32 file"));
        // The section table follows the optional header, whose length the file states itself, so
        // the start is computed from that and not from the size of the structure.
        uint64_t sectionTable = uint64_t(dos.e_lfanew) + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) +
                                nt.FileHeader.SizeOfOptionalHeader;
        characteristics_ = nt.FileHeader.Characteristics;
        for (unsigned i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
            IMAGE_SECTION_HEADER section;
            if (!ReadAt(sectionTable + i * sizeof section, &section))
                return;
            sections_.push_back(section);
        }
        const IMAGE_DATA_DIRECTORY* directories = nt.OptionalHeader.DataDirectory;
        // The delay-import entry has index 13, so it is present only when the header declares at
        // least 14 directories. Otherwise the count stays 0.
        if (nt.OptionalHeader.NumberOfRvaAndSizes > IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT)
            delayImportBytes_ = directories[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT].Size;
        // The section table must be complete by now, since both parsers turn addresses into file
        // offsets through it. A directory of size 0 means the image has none.
        if (directories[IMAGE_DIRECTORY_ENTRY_IMPORT].Size)
            ParseImports(directories[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress);
        if (directories[IMAGE_DIRECTORY_ENTRY_EXPORT].Size)
            ParseExports(directories[IMAGE_DIRECTORY_ENTRY_EXPORT].VirtualAddress);
    }

    void ParseImports(uint32_t rva)
    {
        uint64_t offset;
        if (!OffsetOf(rva, &offset))
            return;
        for (;; offset += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
            IMAGE_IMPORT_DESCRIPTOR descriptor;
            if (!ReadAt(offset, &descriptor))
                return;
            if (!descriptor.Name)
                return;  // the all-zero descriptor ends the table
            std::string dll;
            // OriginalFirstThunk points to the names. FirstThunk is the table the loader
            // overwrites with addresses, which a bound image already holds on disk, so it serves
            // only when the other is absent.
            uint32_t thunks = descriptor.OriginalFirstThunk ? descriptor.OriginalFirstThunk : descriptor.FirstThunk;
            uint64_t thunk;
            if (!StringAt(descriptor.Name, &dll) || !OffsetOf(thunks, &thunk))
                return;
            // Each thunk of a PE32 file is 4 bytes, and a zero entry ends this DLL's list, not the
            // whole table.
            for (;; thunk += 4) {
                uint32_t entry;
                if (!ReadAt(thunk, &entry))
                    return;
                if (!entry)
                    break;
                Import import{dll, ""};
                // The top bit marks an import by ordinal, with the number in the low 16 bits:
                // 0x80000017 becomes "#23". Without it the entry is the address of a two-byte hint
                // followed by the name.
                if (entry & IMAGE_ORDINAL_FLAG32)
                    import.function = "#" + std::to_string(entry & 0xFFFF);
                else if (!StringAt(entry + 2, &import.function))  // past the hint
                    return;
                imports_.push_back(import);
            }
        }
    }

    void ParseExports(uint32_t rva)
    {
        uint64_t offset;
        IMAGE_EXPORT_DIRECTORY directory;
        if (!OffsetOf(rva, &offset) || !ReadAt(offset, &directory))
            return;
        exportedFunctions_ = directory.NumberOfFunctions;
        uint64_t names;
        // A library that exports by ordinal only has no name table, so its address is looked up
        // only when there are names to read.
        if (directory.NumberOfNames && !OffsetOf(directory.AddressOfNames, &names))
            return;
        for (uint32_t i = 0; i < directory.NumberOfNames; ++i) {
            uint32_t nameRva;
            std::string name;
            if (!ReadAt(names + 4 * i, &nameRva) || !StringAt(nameRva, &name))
                return;
            exportNames_.push_back(name);
        }
    }

    // The whole file as it lies on disk, not as the loader would map it, which is why addresses
    // must go through OffsetOf.
    std::vector<char> bytes_;
    std::vector<IMAGE_SECTION_HEADER> sections_;
    std::vector<Import> imports_;
    std::vector<std::string> exportNames_;
    uint32_t exportedFunctions_ = 0;
    uint32_t delayImportBytes_ = 0;
    uint16_t characteristics_ = 0;
    std::string error_;
};

struct Allowed {
    std::string library;  // "both", "Lindqvar" or "Oskeret"
    Import import;
    std::string reason;
};

// Each line holds library, DLL, function and then the reason, which runs to the end of the line. A
// missing file gives an empty list, so callers must check for that themselves.
std::vector<Allowed> ReadAllowList(const std::string& path)
{
    std::vector<Allowed> list;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        std::istringstream fields(line);
        Allowed entry;
        // The failed extraction skips blank lines, and a first word starting with # marks a
        // comment.
        if (!(fields >> entry.library) || entry.library[0] == '#')
            continue;
        // Skipping white space here makes the reason start at its first word. A line that ends
        // after the function leaves the reason empty, which EveryEntryHasAReasonAndNoneIsForbidden
        // reports.
        fields >> entry.import.dll >> entry.import.function >> std::ws;
        std::getline(fields, entry.reason);
        list.push_back(entry);
    }
    return list;
}

bool SameName(const std::string& a, const std::string& b)
{
    // The sizes are compared first because std::equal reads as many characters of b as a has. The
    // casts are needed because tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return tolower(static_cast<unsigned char>(x)) == tolower(static_cast<unsigned char>(y));
           });
}

// The imports of the library that the list does not allow it.
std::vector<std::string> Unlisted(const std::vector<Import>& imports, const std::vector<Allowed>& list,
                                  const std::string& library)
{
    std::vector<std::string> unlisted;
    for (const Import& import : imports) {
        // An entry serves the library it names, or every library if it says "both".
        bool listed = std::any_of(list.begin(), list.end(), [&](const Allowed& entry) {
            return (entry.library == "both" || entry.library == library) && SameName(entry.import.dll, import.dll) &&
                   entry.import.function == import.function;
        });
        if (!listed)
            unlisted.push_back(import.Text());
    }
    return unlisted;
}

// What no plug-in of ours may reach, listed or not: any DLL beyond these three,
// and the functions that open files, the registry, pipes, the network or
// processes, or that set up the common controls.
const char* const kDlls[] = {"KERNEL32.dll", "USER32.dll", "msvcrt.dll"};
// These match anywhere in the name and by exact case, so they refuse more than the obvious calls:
// "Thread" also refuses GetCurrentThreadId, and "Process" refuses ExitProcess. Adding such a
// function to allowed_imports.txt does not help.
const char* const kForbiddenParts[] = {
    "File", "Directory", "Profile", "Pipe", "Mailslot", "Process", "WinExec", "Shell", "Thread",
    "CommonControls", "fopen", "open", "creat", "system", "spawn", "exec", "socket", "connect", "Internet",
};

// Returns the first reason found, or an empty string when there is none. The DLL is judged first,
// so RegSetValueExA from ADVAPI32 is refused for its library and RegOpenKeyExA from KERNEL32 for
// its name; RegisterClassA passes because a small letter follows "Reg".
std::string WhyForbidden(const Import& import)
{
    if (std::none_of(std::begin(kDlls), std::end(kDlls), [&](const char* dll) { return SameName(dll, import.dll); }))
        return import.dll + " is none of KERNEL32, USER32 and msvcrt";
    const std::string& f = import.function;
    // Reg followed by a capital: the registry functions (RegOpenKeyExA...), not RegisterClass.
    if ((f.compare(0, 3, "Reg") == 0 || f.compare(0, 5, "SHReg") == 0) && f.size() > 3 &&
        isupper(static_cast<unsigned char>(f[f.compare(0, 3, "Reg") == 0 ? 3 : 5])))
        return "reaches the registry";
    for (const char* part : kForbiddenParts)
        if (f.find(part) != std::string::npos)
            return std::string("its name has \"") + part + "\"";
    return "";
}

struct Library {
    // The same name selects entries in the allow list and ends the name of the generated test.
    std::string name;
    std::string fileName;
};

// Every filter's library, as the registry lists them.
std::vector<Library> Libraries()
{
    std::vector<Library> libraries;
    // Going through the registry's table means a filter added there is tested with no change here;
    // its file must be called displayName plus ".prm".
    for (size_t i = 0; i < kFilterCount; ++i)
        libraries.push_back(Library{kFilters[i]->displayName, std::string(kFilters[i]->displayName) + ".prm"});
    return libraries;
}

class LibraryReach : public testing::TestWithParam<Library> {};

TEST_P(LibraryReach, ImportsOnlyWhatTheListAllows)
{
    PeFile file(BesideProgram(GetParam().fileName.c_str()));
    ASSERT_EQ(file.Error(), "") << GetParam().fileName;
    // With no imports the checks below would have nothing to look at and would pass.
    ASSERT_FALSE(file.Imports().empty()) << "read no imports at all";
    // Delay-loaded imports sit in a directory of their own, which ParseImports does not walk, so
    // there must be none.
    EXPECT_EQ(file.DelayImportBytes(), 0u) << "delay-loaded imports escape the list";

    std::vector<Allowed> list = ReadAllowList(BesideProgram("allowed_imports.txt"));
    ASSERT_FALSE(list.empty()) << "allowed_imports.txt missing beside the program, or empty";
    std::vector<std::string> unlisted = Unlisted(file.Imports(), list, GetParam().name);
    std::string all;
    for (const std::string& name : unlisted)
        all += "  " + name + "\n";
    EXPECT_TRUE(unlisted.empty()) << GetParam().fileName << " imports what allowed_imports.txt does not list:\n"
                                  << all << "add each on purpose, with its reason, or drop the call";
    // This second check does not look at the list, so an entry added there cannot let a forbidden
    // function through.
    for (const Import& import : file.Imports())
        EXPECT_EQ(WhyForbidden(import), "") << GetParam().fileName << " imports " << import.Text();
}

TEST_P(LibraryReach, ExportsXFilterOnly)
{
    PeFile file(BesideProgram(GetParam().fileName.c_str()));
    ASSERT_EQ(file.Error(), "") << GetParam().fileName;
    EXPECT_EQ(file.ExportNames(), std::vector<std::string>{"xFilter"});
    // The names alone would miss a second function exported by ordinal only; it would raise this
    // count to 2.
    EXPECT_EQ(file.ExportedFunctions(), 1u);
}

// Google Test takes only letters, digits and underscores in these names and wants them unique, so
// displayName has to keep to that.
INSTANTIATE_TEST_SUITE_P(EveryLibrary, LibraryReach, testing::ValuesIn(Libraries()),
                         [](const testing::TestParamInfo<Library>& info) { return info.param.name; });

// preview.exe is one file: zlib and the C++ runtime are linked in, so every
// library it imports is one that Windows itself carries. (Wine's system folder
// is no judge: it holds a zlib1.dll of its own.)
TEST(ProgramReach, PreviewNeedsOnlyTheSystemsLibraries)
{
    const char* const kSystemLibraries[] = {"kernel32.dll", "user32.dll", "gdi32.dll", "comctl32.dll", "msvcrt.dll",
                                            "advapi32.dll", "shell32.dll", "comdlg32.dll", "ole32.dll"};
    PeFile file(BesideProgram("preview.exe"));
    ASSERT_EQ(file.Error(), "");
    ASSERT_FALSE(file.Imports().empty()) << "read no imports at all";
    EXPECT_EQ(file.DelayImportBytes(), 0u);
    for (const Import& import : file.Imports()) {
        bool system = false;
        // Import tables spell DLL names in varying case, hence the comparison without case.
        for (const char* name : kSystemLibraries)
            system = system || _stricmp(import.dll.c_str(), name) == 0;
        EXPECT_TRUE(system) << "preview.exe imports " << import.Text() << " from a library Windows does not carry";
    }
}

// Its memory plan counts on the 4 GB that a large-address-aware 32-bit program has.
TEST(ProgramReach, PreviewIsLargeAddressAware)
{
    PeFile file(BesideProgram("preview.exe"));
    ASSERT_EQ(file.Error(), "");
    // Without this header bit Windows limits a 32-bit process to 2 GB of address space.
    EXPECT_TRUE(file.Characteristics() & IMAGE_FILE_LARGE_ADDRESS_AWARE);
}

TEST(AllowedImports, EveryEntryHasAReasonAndNoneIsForbidden)
{
    std::vector<Allowed> list = ReadAllowList(BesideProgram("allowed_imports.txt"));
    ASSERT_FALSE(list.empty());
    for (const Allowed& entry : list) {
        std::string where = entry.library + " " + entry.import.Text();
        // A misspelt library would match no import and sit in the list unnoticed, so the first
        // column must be "both" or a registered name.
        bool known = entry.library == "both";
        for (const Library& library : Libraries())
            known = known || entry.library == library.name;
        EXPECT_TRUE(known) << where << ": no library of that name";
        EXPECT_FALSE(entry.reason.empty()) << where << " has no reason";
        EXPECT_EQ(WhyForbidden(entry.import), "") << where;
    }
}

// The checks themselves: an import off the list is named, a library-only entry
// does not serve the other library, and what must never be reached is refused.
TEST(AllowedImports, CheckNamesWhatIsNotAllowed)
{
    // The second import spells its DLL in small letters and the list in capitals, so the lookup
    // must ignore case while the report keeps the import's own spelling.
    std::vector<Import> imports = {{"USER32.dll", "EnableWindow"}, {"user32.dll", "EndDialog"}};
    std::vector<Allowed> list = {{"Lindqvar", {"USER32.dll", "EnableWindow"}, "r"},
                                 {"both", {"USER32.dll", "EndDialog"}, "r"}};
    EXPECT_EQ(Unlisted(imports, list, "Lindqvar"), std::vector<std::string>{});
    EXPECT_EQ(Unlisted(imports, list, "Oskeret"), std::vector<std::string>{"USER32.dll!EnableWindow"});
    // This removes the "both" entry, so EndDialog is no longer covered for either library.
    list.pop_back();
    EXPECT_EQ(Unlisted(imports, list, "Lindqvar"), std::vector<std::string>{"user32.dll!EndDialog"});

    // The cases that must pass stand close to the refused ones: RegisterClassA beside the registry
    // calls, and LoadLibraryA, which none of the forbidden parts matches.
    struct {
        Import import;
        bool forbidden;
    } cases[] = {
        {{"KERNEL32.dll", "CreateFileA"}, true},          {{"KERNEL32.dll", "WriteFile"}, true},
        {{"KERNEL32.dll", "CreateProcessA"}, true},       {{"KERNEL32.dll", "CreateThread"}, true},
        {{"KERNEL32.dll", "WritePrivateProfileStringA"}, true},
        {{"ADVAPI32.dll", "RegSetValueExA"}, true},       {{"KERNEL32.dll", "RegOpenKeyExA"}, true},
        {{"COMCTL32.dll", "InitCommonControlsEx"}, true}, {{"WS2_32.dll", "#23"}, true},
        {{"msvcrt.dll", "fopen"}, true},                  {{"msvcrt.dll", "_wopen"}, true},
        {{"SHELL32.dll", "ShellExecuteA"}, true},
        {{"USER32.dll", "RegisterClassA"}, false},        {{"USER32.dll", "DialogBoxParamA"}, false},
        {{"KERNEL32.dll", "LoadLibraryA"}, false},        {{"msvcrt.dll", "memcpy"}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WhyForbidden(c.import) != "", c.forbidden) << c.import.Text();
}

}  // namespace
