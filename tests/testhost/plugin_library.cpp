/*
 * Loads a library from the running program's own folder and holds it, with its xFilter entry,
 * until the object is destroyed.
 */
#include "plugin_library.h"

std::string BesideProgram(const char* fileName)
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    size_t slash = folder.find_last_of("\\/");
    // The slash is kept. Without one, npos + 1 wraps to 0 and fileName stands alone.
    return folder.substr(0, slash + 1) + fileName;
}

PluginLibrary::PluginLibrary(const char* fileName) : path_(BesideProgram(fileName))
{
    module_ = LoadLibraryA(path_.c_str());
    if (module_)
        xFilter_ = reinterpret_cast<XFilterFn>(reinterpret_cast<void*>(GetProcAddress(module_, "xFilter")));
}

PluginLibrary::~PluginLibrary()
{
    if (module_)
        FreeLibrary(module_);
}

short PluginLibrary::CallWide(int32_t selector, RecordHandle record) const
{
    // Through XFilterFn the selector would be cut to a short before the call.
    typedef short(__cdecl* WideFn)(int32_t selector, RecordHandle record);
    return reinterpret_cast<WideFn>(reinterpret_cast<void*>(xFilter_))(selector, record);
}
