// The library's dispatch table: what the shared entry point and settings
// dialog read of their library's filter, the block's size and rows and the
// renderer drawn from the filter's description at compile time, and the
// dialog's hook. The library holds only these, none of the words and titles
// the description has for the other hosts.
#pragma once

#include <windows.h>

#include "../api/filter_description.h"
#include "../api/host_api.h"
#include "../api/param_field.h"
#include "settings_dialog.h"

struct DispatchTable {
    uint32_t blockSize;  // bytes, at most kMaxBlockBytes
    const ParamField* fields;
    uint32_t fieldCount;
    // Renders one frame; block is the locked block (or the defaults).
    void (*render)(RecordHandle record, const void* block);
    // What the settings dialog shows once a field has changed.
    FieldChangedHook fieldChanged;
};

// fields: the description's rows as ParamTableOf draws them, which the dialog reads too.
template <size_t N>
constexpr DispatchTable DispatchTableOf(const FilterDescription& description, const ParamField (&fields)[N],
                                        FieldChangedHook fieldChanged)
{
    return DispatchTable{description.blockSize, fields, uint32_t(N), description.render, fieldChanged};
}

// Defined once per library. The linker lays read-only data out by section
// name, one a variable: this one sorts before the field table, as it always has.
extern const DispatchTable dispatchTable;

// The library's module handle, set at attach; the instance of its resources.
extern HINSTANCE moduleInstance;
