/*
 * Takes stock of what the process holds at one moment and can print the result as one line.
 * Measure fills a zeroed Footprint field by field, partly from the system's own totals and partly
 * by trying handle values one by one, with helpers for the windows and the heaps.
 */
#include "footprint.h"

#include "../../tools/hostkit/guarded_memory.h"

std::ostream& operator<<(std::ostream& out, const Footprint& f)
{
    return out << "{GetGuiResources GDI " << f.guiGdiObjects << ", USER " << f.guiUserObjects
               << "; GetProcessHandleCount " << f.processHandles << "; kernel handles " << f.kernelHandles
               << ", GDI objects " << f.gdiObjects << ", windows " << f.windows << ", heap blocks "
               << f.heapBlocks << ", test host blocks " << f.guardedBlocks << "}";
}

namespace {

// count is the address of the long to raise; returning TRUE keeps the enumeration going.
BOOL CALLBACK CountWindow(HWND, LPARAM count)
{
    ++*reinterpret_cast<long*>(count);
    return TRUE;
}

long HeapBlocksInUse()
{
    HANDLE heaps[64];
    DWORD count = GetProcessHeaps(64, heaps);
    long blocks = 0;
    for (DWORD i = 0; i < count && i < 64; ++i) {
        // The lock keeps other threads from changing the heap between two HeapWalk steps. A heap
        // that can't be locked adds nothing.
        if (!HeapLock(heaps[i]))
            continue;
        // A zeroed entry makes HeapWalk begin at the heap's start.
        PROCESS_HEAP_ENTRY entry = {};
        while (HeapWalk(heaps[i], &entry))
            blocks += (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0;
        HeapUnlock(heaps[i]);
    }
    return blocks;
}

}  // namespace

Footprint Measure()
{
    HANDLE process = GetCurrentProcess();
    Footprint f = {};
    f.guiGdiObjects = long(GetGuiResources(process, GR_GDIOBJECTS));
    f.guiUserObjects = long(GetGuiResources(process, GR_USEROBJECTS));
    DWORD handles = 0;
    GetProcessHandleCount(process, &handles);
    f.processHandles = long(handles);
    // Kernel handle values are multiples of 4, so this tries 4, 8 and so on up to 16380.
    for (ULONG_PTR value = 4; value < 4 * 4096; value += 4) {
        DWORD flags;
        f.kernelHandles += GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) != 0;
    }
    // A GDI handle's low word is its index in the process's GDI table.
    for (ULONG_PTR index = 1; index < 0x10000; ++index)
        f.gdiObjects += GetObjectType(reinterpret_cast<HGDIOBJ>(index)) != 0;
    // Counts the calling thread's windows only, and not their child windows.
    EnumThreadWindows(GetCurrentThreadId(), CountWindow, reinterpret_cast<LPARAM>(&f.windows));
    f.heapBlocks = HeapBlocksInUse();
    f.guardedBlocks = GuardedBlocksInUse();
    return f;
}

