// The services a host gives a filter, written once: the plain cdecl functions
// the service tables point at, each forwarding to the active host's own policy
// for that service. A filter calls plain functions and carries no host pointer
// (getFrame's callbackData belongs to the host's record), so one host is active
// at a time.
#pragma once

#include <stdint.h>

#include "../../api/host_api.h"
#include "../../api/record_tables.h"

// What one host does for each service.
class HostServices {
public:
    virtual HostHandle NewHandle(int32_t byteSize) = 0;
    virtual int32_t LockHandle(HostHandle handle) = 0;
    virtual int32_t UnlockHandle(HostHandle handle) = 0;
    virtual void* GetPixels(PixelBuffer buffer) = 0;
    virtual int32_t GetBounds(PixelBuffer buffer, BufferRect* bounds) = 0;
    virtual int32_t GetRowBytes(PixelBuffer buffer) = 0;
    virtual PixelBuffer NewBuffer(BufferRect* bounds) = 0;
    virtual int32_t DisposeBuffer(PixelBuffer buffer) = 0;
    virtual int32_t GetFrame(int32_t time, PixelBuffer buffer, BufferRect* bounds, void* callbackData) = 0;
    virtual int32_t BlendCopy(PixelBuffer source, PixelBuffer dest, BufferRect* sourceRect, BufferRect* destRect,
                              int32_t mode, int32_t reserved) = 0;

protected:
    ~HostServices() = default;
};

// The functions a host puts into its tables, one a service.
struct ServiceEntries {
    NewHandleFn newHandle;
    LockHandleFn lockHandle;
    UnlockHandleFn unlockHandle;
    GetPixelsFn getPixels;
    GetBoundsFn getBounds;
    GetRowBytesFn getRowBytes;
    NewBufferFn newBuffer;
    DisposeBufferFn disposeBuffer;
    GetFrameFn getFrame;
    BlendCopyFn blendCopy;
};
const ServiceEntries& ServiceTrampolines();

// The host the functions forward to from now on. Deactivating a host that is
// no longer the active one leaves the active one be.
void ActivateHost(HostServices* host);
void DeactivateHost(HostServices* host);

// Points every service of the tables, and the record's getFrame, at the functions.
void InstallServices(RecordTables& tables);
