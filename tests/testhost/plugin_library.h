// A built filter library, loaded the way the editor loads it: LoadLibrary,
// then xFilter by name.
#pragma once

#include <windows.h>

#include <string>

#include "../../api/host_api.h"

class PluginLibrary {
public:
    // fileName is looked up beside the running test program (build/bin).
    explicit PluginLibrary(const char* fileName);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    bool Loaded() const { return xFilter_ != nullptr; }
    HMODULE Module() const { return module_; }
    const std::string& Path() const { return path_; }

    short Call(short selector, RecordHandle record) const { return xFilter_(selector, record); }
    // The selector as a whole 32-bit stack slot, upper bits included.
    short CallWide(int32_t selector, RecordHandle record) const;
    short Execute(RecordHandle record) const { return Call(SelectorExecute, record); }
    short Setup(RecordHandle record) const { return Call(SelectorSetup, record); }

private:
    std::string path_;
    HMODULE module_ = nullptr;
    XFilterFn xFilter_ = nullptr;
};

// Full path of a file beside the running program.
std::string BesideProgram(const char* fileName);
