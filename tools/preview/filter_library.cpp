/*
 * Turns a path into a loaded module and its entry point, or into a one-line reason why that
 * failed. LoadFilter makes the path absolute, has the file's headers checked and only then lets
 * Windows load it. The library argument is filled in at the very end, so a failure leaves it as it
 * was.
 */
#include "filter_library.h"

#include <string.h>

#include "text.h"

// Reads the headers the loader would look at first, to say plainly what is wrong.
static bool CheckPortableExecutable(const std::wstring& path, const std::string& shown, std::string* error)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        *error = shown + ": " +
                 (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? std::string("no such file")
                                                                                : SystemMessage(code));
        return false;
    }
    uint8_t header[4096] = {};
    DWORD got = 0;
    // A failed read leaves got at 0, which the length test below turns into the answer that there
    // is no PE header.
    ReadFile(file, header, sizeof header, &got, nullptr);
    CloseHandle(file);

    uint32_t peOffset = 0;
    if (got >= 0x40)
        memcpy(&peOffset, header + 0x3C, 4);
    // got is tested first, so got - 24 cannot wrap. The 24 bytes are the signature and the file
    // header behind it, which the two reads below need in full.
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

bool LoadFilter(const std::string& path, FilterLibrary* library, std::string* error)
{
    std::wstring wide = Widen(path);
    wchar_t full[MAX_PATH * 4];
    // Returns the length without the final null when the path fits, and the size needed when it
    // does not; in that case, or on 0, the path stays as given.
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
        FreeLibrary(module);
        *error = path + ": has no xFilter export, so it is not a filter plug-in";
        return false;
    }
    library->path = Narrow(wide);
    size_t slash = library->path.find_last_of("\\/");
    std::string name = library->path.substr(slash == std::string::npos ? 0 : slash + 1);
    // Cuts at the last dot only: soft.v2.prm gives soft.v2, and a name without a dot stays whole.
    library->stem = name.substr(0, name.find_last_of('.'));
    library->module = module;
    library->xFilter = xFilter;
    return true;
}
