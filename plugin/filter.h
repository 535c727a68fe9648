// What each library hands to the shared entry point: its parameter block,
// its renderer and its settings dialog's hook.
#pragma once

#include <windows.h>

#include "../api/host_api.h"
#include "../api/param_field.h"
#include "settings_dialog.h"

enum { kMaxParamsSize = 16 };

struct FilterDescriptor {
    uint32_t paramsSize;
    const ParamField* fields;
    uint32_t fieldCount;
    // Renders one frame; params is the locked block (or the defaults).
    void (*render)(RecordHandle record, const void* params);
    // What the settings dialog shows once a field has changed.
    FieldChangedHook fieldChanged;
};

// Defined once per library.
extern const FilterDescriptor filterDescriptor;

// The library's module handle, set at attach; the instance of its resources.
extern HINSTANCE moduleInstance;
