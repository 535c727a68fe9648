// The editor's video filter interface, as the plug-ins see it.
//
// Everything the host hands over is byte-packed and little-endian; the offsets
// below are fixed by the host and checked at compile time. All host services are
// cdecl functions whose arguments each take one 32-bit stack slot.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define HOSTAPI __cdecl

// A host handle is the address of a cell that holds the address of the object
// (a record or a parameter block). The object may move between calls, so it is
// always reached through the cell; a parameter block only while it is locked.
typedef void** HostHandle;

struct HostVideoRecord;
typedef HostVideoRecord** RecordHandle;

// Opaque host reference to a frame of 32-bit pixels.
typedef void* PixelBuffer;

// Bounds of a pixel buffer; width right - left, height bottom - top.
struct BufferRect {
    int32_t left, top, right, bottom;
};

// Results the plug-ins ignore are declared as int32_t all the same, so that the
// host's return register is never mistaken for something meaningful.
typedef HostHandle (HOSTAPI* NewHandleFn)(int32_t byteSize);
typedef int32_t (HOSTAPI* LockHandleFn)(HostHandle handle);
typedef int32_t (HOSTAPI* UnlockHandleFn)(HostHandle handle);

typedef void* (HOSTAPI* GetPixelsFn)(PixelBuffer buffer);                   // first pixel
typedef int32_t (HOSTAPI* GetBoundsFn)(PixelBuffer buffer, BufferRect* bounds);
typedef int32_t (HOSTAPI* GetRowBytesFn)(PixelBuffer buffer);               // signed row step
typedef PixelBuffer (HOSTAPI* NewBufferFn)(BufferRect* bounds);             // may give 0
typedef int32_t (HOSTAPI* DisposeBufferFn)(PixelBuffer buffer);

// Renders the clip at `time` (host units) into `buffer` over `bounds`.
typedef int32_t (HOSTAPI* GetFrameFn)(int32_t time, PixelBuffer buffer, BufferRect* bounds,
                                      void* callbackData);
// Mixes source into destination at level / 256; mode is kBlendModeLevel | level (1..255).
typedef int32_t (HOSTAPI* BlendCopyFn)(PixelBuffer source, PixelBuffer dest, BufferRect* sourceRect,
                                       BufferRect* destRect, int32_t mode, int32_t reserved);

enum : int32_t { kBlendModeLevel = 0x8000 };
// The hosts here mark field rendering with the upper-field-first bit; the
// plug-ins accept either bit of the mask.
enum : uint16_t { kFieldRenderingMask = 0x300, kFieldRenderingUpperFirst = 0x100 };

#pragma pack(push, 1)

struct MemoryServices {
    uint8_t notRead0[16];
    NewHandleFn newHandle;          // 16
    uint8_t notRead20[20];
    LockHandleFn lockHandle;        // 40
    UnlockHandleFn unlockHandle;    // 44
};

struct BufferServices {
    GetPixelsFn getPixels;          // 0
    GetBoundsFn getBounds;          // 4
    GetRowBytesFn getRowBytes;      // 8
    NewBufferFn newBuffer;          // 12
    DisposeBufferFn disposeBuffer;  // 16
};

struct BlitServices {
    uint8_t notRead0[30];
    BlendCopyFn blendCopy;          // 30, unaligned
};

// The host's service directory, reached through HostVideoRecord::serviceSuites.
struct ServiceSuites {
    uint8_t notRead0[4];
    MemoryServices* memoryServices; // 4
    uint8_t notRead8[4];
    BufferServices* bufferServices; // 12
};

// The clip's time base.
struct HostTimeInfo {
    uint8_t notRead0[4];
    int32_t timeScale;              // host units per second
    int32_t frameDuration;          // host units per frame
};

// The per-call record. The plug-ins write only paramsHandle, and only when
// setup creates the block; nothing past byte 52 is read.
struct HostVideoRecord {
    HostHandle paramsHandle;        // 0: the filter's parameter block, 0 until setup made it
    PixelBuffer sourceBuffer;       // 4: the clip's frame at currentTime
    PixelBuffer destBuffer;         // 8: where the filter renders
    int32_t currentTime;            // 12: host units
    uint8_t notRead16[5];
    void* callbackData;             // 21: handed back to getFrame unchanged
    GetFrameFn getFrame;            // 25
    BlitServices* blitServices;     // 29
    uint8_t notRead33[2];
    uint16_t sizeFlags;             // 35: kFieldRenderingMask marks field rendering
    uint8_t notRead37[4];
    HostTimeInfo* timeInfo;         // 41
    uint8_t notRead45[4];
    ServiceSuites* serviceSuites;   // 49
};

#pragma pack(pop)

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

// The record is reached afresh through its handle after every call out, since
// the host may move it; these keep that short at the call sites.
inline HostVideoRecord* RecordOf(RecordHandle record) { return *record; }
inline MemoryServices* MemoryServicesOf(RecordHandle record)
{
    return (*record)->serviceSuites->memoryServices;
}
inline BufferServices* BufferServicesOf(RecordHandle record)
{
    return (*record)->serviceSuites->bufferServices;
}
inline bool IsFieldRendering(RecordHandle record)
{
    return ((*record)->sizeFlags & kFieldRenderingMask) != 0;
}

// What the host asks of xFilter; any other selector is answered with 0.
enum : short { SelectorExecute = 0, SelectorSetup = 1 };

// The library's one export, as the host finds it by name and calls it.
typedef short(__cdecl* XFilterFn)(short selector, RecordHandle record);
