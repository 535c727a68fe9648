// A filter plug-in loaded the way the editor loads one: a 32-bit Windows DLL,
// LoadLibrary, then xFilter found by name.
#pragma once

#include <windows.h>

#include <string>

#include "../../../api/host_api.h"

struct FilterLibrary {
    using XFilterFn = ::XFilterFn;
    std::string path;      // full path, UTF-8
    std::string stem;      // file name without folder and extension
    std::string matchName; // the property list's match name; empty when it has none
    std::string name;      // the property list's name, else the file's stem
    HMODULE module = nullptr;
    XFilterFn xFilter = nullptr;
};

// Reads the match name and name from the library's property list (its PIPL
// resource); false when it has none that reads well.
bool ReadPropertyNames(HMODULE module, std::string* matchName, std::string* name);

// False with a one-line reason: no such file, not a 32-bit PE library, the
// loader's refusal, or no xFilter.
bool LoadFilter(const std::string& path, FilterLibrary* library, std::string* error);
