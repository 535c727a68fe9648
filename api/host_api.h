// The editor's video filter interface as the 32-bit editor lays it out: the
// record and tables of host_record.h at the offsets the host fixes, checked
// here at compile time, and the library's one export.
#pragma once

#include "host_record.h"

static_assert(sizeof(void*) == 4, "the host is a 32-bit process");
static_assert(sizeof(BufferRect) == 16, "BufferRect");
static_assert(offsetof(MemoryServices, newHandle) == 16, "newHandle");
static_assert(offsetof(MemoryServices, lockHandle) == 40, "lockHandle");
static_assert(offsetof(MemoryServices, unlockHandle) == 44, "unlockHandle");
static_assert(offsetof(BufferServices, getPixels) == 0, "getPixels");
static_assert(offsetof(BufferServices, getBounds) == 4, "getBounds");
static_assert(offsetof(BufferServices, getRowBytes) == 8, "getRowBytes");
static_assert(offsetof(BufferServices, newBuffer) == 12, "newBuffer");
static_assert(offsetof(BufferServices, disposeBuffer) == 16, "disposeBuffer");
static_assert(offsetof(BlitServices, blendCopy) == 30, "blendCopy");
static_assert(offsetof(ServiceSuites, memoryServices) == 4, "memoryServices");
static_assert(offsetof(ServiceSuites, bufferServices) == 12, "bufferServices");
static_assert(offsetof(HostTimeInfo, timeScale) == 4, "timeScale");
static_assert(offsetof(HostTimeInfo, frameDuration) == 8, "frameDuration");
static_assert(sizeof(HostTimeInfo) == 12, "HostTimeInfo");
static_assert(offsetof(HostVideoRecord, paramsHandle) == 0, "paramsHandle");
static_assert(offsetof(HostVideoRecord, sourceBuffer) == 4, "sourceBuffer");
static_assert(offsetof(HostVideoRecord, destBuffer) == 8, "destBuffer");
static_assert(offsetof(HostVideoRecord, currentTime) == 12, "currentTime");
static_assert(offsetof(HostVideoRecord, callbackData) == 21, "callbackData");
static_assert(offsetof(HostVideoRecord, getFrame) == 25, "getFrame");
static_assert(offsetof(HostVideoRecord, blitServices) == 29, "blitServices");
static_assert(offsetof(HostVideoRecord, sizeFlags) == 35, "sizeFlags");
static_assert(offsetof(HostVideoRecord, timeInfo) == 41, "timeInfo");
static_assert(offsetof(HostVideoRecord, serviceSuites) == 49, "serviceSuites");
static_assert(sizeof(HostVideoRecord) == 53, "HostVideoRecord");

// What the host asks of xFilter; any other selector is answered with 0.
enum : short { SelectorExecute = 0, SelectorSetup = 1 };

// The library's one export, as the host finds it by name and calls it.
typedef short(__cdecl* XFilterFn)(short selector, RecordHandle record);
