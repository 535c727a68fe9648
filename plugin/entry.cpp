// The library's one export, xFilter, and its attach routine.
#include "dispatch_table.h"
#include "resource_ids.h"
#include "settings_dialog.h"

#include <type_traits>

HINSTANCE moduleInstance;

static void WriteDefaults(void* block)
{
    for (uint32_t i = 0; i < dispatchTable.fieldCount; ++i)
        WriteParam(block, dispatchTable.fields[i], dispatchTable.fields[i].defaultValue);
}

static short Setup(RecordHandle record)
{
    MemoryServices* memory = MemoryServicesOf(record);
    if (RecordOf(record)->paramsHandle) {
        memory->lockHandle(RecordOf(record)->paramsHandle);
    } else {
        HostHandle created = memory->newHandle(dispatchTable.blockSize);
        if (!created)
            return 1;  // nothing to edit: leave the record as it was
        RecordOf(record)->paramsHandle = created;
        MemoryServicesOf(record)->lockHandle(RecordOf(record)->paramsHandle);
        WriteDefaults(*RecordOf(record)->paramsHandle);
    }

    INT_PTR endCode = DialogBoxParamA(moduleInstance, MAKEINTRESOURCEA(IDD_SETTINGS),
                                      GetForegroundWindow(), SettingsDlgProc,
                                      reinterpret_cast<LPARAM>(record));
    short result = endCode == 1 ? 0 : 1;

    MemoryServicesOf(record)->unlockHandle(RecordOf(record)->paramsHandle);
    return result;
}

static short Execute(RecordHandle record)
{
    if (!RecordOf(record)->paramsHandle) {
        // The host skipped setup: render with the defaults, creating nothing.
        uint32_t defaults[kMaxBlockBytes / 4];
        WriteDefaults(defaults);
        dispatchTable.render(record, defaults);
        return 0;
    }
    MemoryServicesOf(record)->lockHandle(RecordOf(record)->paramsHandle);
    dispatchTable.render(record, *RecordOf(record)->paramsHandle);
    MemoryServicesOf(record)->unlockHandle(RecordOf(record)->paramsHandle);
    return 0;
}

extern "C" short __cdecl xFilter(short selector, RecordHandle record)
{
    switch (selector) {
    case SelectorExecute: return Execute(record);
    case SelectorSetup: return Setup(record);
    // Selectors not handled here answer 0, the same as success.
    default: return 0;
    }
}

// The hosts call the export through XFilterFn; keep the two from drifting apart.
static_assert(std::is_same<decltype(&xFilter), XFilterFn>::value, "xFilter is called as XFilterFn");

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    // Setup needs this handle to find the dialog template in the library's own resources, not the
    // host program's.
    if (reason == DLL_PROCESS_ATTACH)
        moduleInstance = instance;
    return TRUE;
}
