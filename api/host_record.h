// The editor's video filter interface, as the renderers see it: the record,
// its service tables and the time base, by field name.
//
// The editor hands everything over byte-packed and little-endian, with every
// service a cdecl function whose arguments each take one 32-bit stack slot;
// the offsets in the comments are that layout's, which host_api.h checks for
// the 32-bit build. The same declarations compile natively too, where a
// wrapper plays the editor and fills the record by field name, so the code
// that includes only this header never depends on the width of a pointer.
#pragma once

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define HOSTAPI __cdecl
#else
#define HOSTAPI
#endif

// A host handle is the address of a master pointer, which holds the address of
// the object (a record or a parameter block). The object may move between
// calls, so it is always reached through the master pointer; a parameter block
// only while it is locked.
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
