/*
 * Opens a filter DLL in stages and stops at the first that fails, with a one-line reason.
 * LoadFilter makes the path absolute, has the file's headers checked before the loader sees them,
 * loads the library and looks up xFilter. Then it fills the FilterLibrary, taking the names from
 * the PIPL resource or, failing that, from the file name. The caller's struct is not touched until
 * every stage that can refuse the file has passed.
 */
#include "filter_library.h"

#include <string.h>

#include "text.h"

// Reads the headers the loader would look at first, to say plainly what is wrong.
static bool CheckPortableExecutable(const std::wstring& path, const std::string& shown, std::string* error)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // The code is fetched before any string is built, since later calls may overwrite the
        // thread's last error.
        DWORD code = GetLastError();
        *error = shown + ": " +
                 (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? std::string("no such file")
                                                                                : SystemMessage(code));
        return false;
    }
    uint8_t header[4096] = {};
    DWORD got = 0;
    // The result needs no check: a failed read leaves got at 0, which the test below reports as no
    // PE header.
    ReadFile(file, header, sizeof header, &got, nullptr);
    CloseHandle(file);

    uint32_t peOffset = 0;
    if (got >= 0x40)
        memcpy(&peOffset, header + 0x3C, 4);
    // The signature and file header take 24 bytes and must lie wholly in what was read: with all
    // 4096 bytes read, peOffset may be at most 4072. The test of got against 0x40 comes first, so
    // the unsigned got - 24 cannot wrap.
    if (got < 0x40 || header[0] != 'M' || header[1] != 'Z' || peOffset > got - 24 ||
        memcmp(header + peOffset, "PE\0\0", 4) != 0) {
        *error = shown + ": not a Windows library (no PE header)";
        return false;
    }
    uint16_t machine, characteristics;
    memcpy(&machine, header + peOffset + 4, 2);
    memcpy(&characteristics, header + peOffset + 22, 2);
    if (machine != IMAGE_FILE_MACHINE_I386) {
        *error = shown + Printf(": built for machine %#x, not for 32-bit x86 as the editor is", unsigned(machine));
        return false;
    }
    if (!(characteristics & IMAGE_FILE_DLL)) {
        *error = shown + ": a program, not a library";
        return false;
    }
    return true;
}

// An integer id is carried in the pointer value itself and outlives the enumeration, while a
// string name may not. So a string stores null and the search goes on, and the first integer id
// ends it.
static BOOL CALLBACK TakeFirstName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found)
{
    *reinterpret_cast<LPCWSTR*>(found) = IS_INTRESOURCE(name) ? name : nullptr;
    return IS_INTRESOURCE(name) ? FALSE : TRUE;
}

// A property list: a word, a version and a count (longs), then per property a
// vendor and key (four bytes each), an id, a data length and the data padded
// to four bytes. Names are a length byte and the text.
bool ReadPropertyNames(HMODULE module, std::string* matchName, std::string* name)
{
    LPCWSTR id = nullptr;
    EnumResourceNamesW(module, L"PIPL", TakeFirstName, reinterpret_cast<LONG_PTR>(&id));
    HRSRC found = id ? FindResourceW(module, id, L"PIPL") : nullptr;
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const uint8_t* bytes = loaded ? static_cast<const uint8_t*>(LockResource(loaded)) : nullptr;
    if (!bytes)
        return false;
    uint32_t size = SizeofResource(module, found), count;
    if (size < 10)
        return false;
    memcpy(&count, bytes + 6, 4);
    uint32_t at = 10;
    bool any = false;
    for (uint32_t i = 0; i < count && size - at >= 16; ++i) {
        uint32_t length;
        memcpy(&length, bytes + at + 12, 4);
        const uint8_t* data = bytes + at + 16;
        if (length > size - at - 16)
            return false;
        // A property with another vendor or key leaves text null and is stepped over.
        std::string* text = memcmp(bytes + at, "MIB8", 4) != 0 ? nullptr
                            : memcmp(bytes + at + 4, "ANMe", 4) == 0 ? matchName
                            : memcmp(bytes + at + 4, "eman", 4) == 0 ? name : nullptr;
        // The length byte counts within the data: 5 bytes of data hold a text of at most 4.
        if (text && length > 0 && data[0] < length) {
            *text = std::string(reinterpret_cast<const char*>(data + 1), data[0]);
            any = true;
        }
        at += 16 + ((length + 3) & ~3u);
    }
    if (name->empty())
        *name = *matchName;
    return any && !name->empty();
}

bool LoadFilter(const std::string& path, FilterLibrary* library, std::string* error)
{
    // An absolute path makes the header check and LoadLibraryW look at the same file, whatever the
    // library search order. When the call fails (0) or the buffer is too small (a length beyond
    // it), the path stays as given.
    std::wstring wide = Widen(path);
    wchar_t full[MAX_PATH * 4];
    DWORD length = GetFullPathNameW(wide.c_str(), MAX_PATH * 4, full, nullptr);
    if (length > 0 && length < MAX_PATH * 4)
        wide = full;
    if (!CheckPortableExecutable(wide, path, error))
        return false;

    // Report failures here rather than in the loader's own message boxes.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryW(wide.c_str());
    if (!module) {
        *error = path + ": the library does not load (" + SystemMessage(GetLastError()) + ")";
        return false;
    }
    auto xFilter = reinterpret_cast<FilterLibrary::XFilterFn>(reinterpret_cast<void*>(GetProcAddress(module, "xFilter")));
    if (!xFilter) {
        // Nothing has taken the module over yet, so it is released here; on success it stays
        // loaded and library->module holds it.
        FreeLibrary(module);
        *error = path + ": has no xFilter export, so it is not a filter plug-in";
        return false;
    }
    library->path = Narrow(wide);
    size_t slash = library->path.find_last_of("\\/");
    std::string name = library->path.substr(slash == std::string::npos ? 0 : slash + 1);
    // Just the last extension goes: "a.b.dll" gives "a.b", and a name without a dot is kept whole.
    library->stem = name.substr(0, name.find_last_of('.'));
    if (!ReadPropertyNames(module, &library->matchName, &library->name))
        library->name = library->stem;
    library->module = module;
    library->xFilter = xFilter;
    return true;
}
