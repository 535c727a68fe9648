// What a leak would show in, so that two measurements compare equal when
// everything made in between was let go.
#pragma once

#include <windows.h>

#include <ostream>

// GetGuiResources and GetProcessHandleCount say it on Windows; Wine answers 0
// to both, so the live kernel handles, GDI objects and windows are also
// counted directly.
struct Footprint {
    long guiGdiObjects, guiUserObjects, processHandles;
    long kernelHandles;   // handle values that GetHandleInformation takes
    long gdiObjects;      // GDI handle indices that GetObjectType knows
    long windows;         // windows of this thread
    long heapBlocks;      // blocks in use in the process's heaps
    long guardedBlocks;   // the test host's buffers, blocks and tables

    bool operator==(const Footprint& o) const
    {
        return guiGdiObjects == o.guiGdiObjects && guiUserObjects == o.guiUserObjects &&
               processHandles == o.processHandles && kernelHandles == o.kernelHandles &&
               gdiObjects == o.gdiObjects && windows == o.windows && heapBlocks == o.heapBlocks &&
               guardedBlocks == o.guardedBlocks;
    }
};

std::ostream& operator<<(std::ostream& out, const Footprint& f);

// The process's footprint now.
Footprint Measure();
