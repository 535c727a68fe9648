// A filter plug-in loaded the way the editor loads one: a 32-bit Windows DLL,
// LoadLibrary, then xFilter found by name.
#pragma once

#include <windows.h>

#include <string>

#include "../../host/host_api.h"

struct FilterLibrary {
    using XFilterFn = ::XFilterFn;
    std::string path;      // full path, UTF-8
    std::string stem;      // file name without folder and extension
    HMODULE module = nullptr;
    XFilterFn xFilter = nullptr;
};

// False with a one-line reason: no such file, not a 32-bit PE library, the
// loader's refusal, or no xFilter.
bool LoadFilter(const std::string& path, FilterLibrary* library, std::string* error);
