/*
 * Bridges plain function pointers to a C++ host object. InstallServices copies the entry functions
 * into a host's tables; a call through a table then lands in an entry, which passes its arguments
 * unchanged to the host held in one file-wide pointer and hands back the result. ActivateHost
 * therefore has to come before the first service call.
 */
#include "host_services.h"

// Not owned: a host must be deactivated before it is destroyed, or the entries would call into a
// dead object. The entries use it without a null check.
static HostServices* active;

void ActivateHost(HostServices* host) { active = host; }

void DeactivateHost(HostServices* host)
{
    if (active == host)
        active = nullptr;
}

static HostHandle HOSTAPI NewHandleEntry(int32_t byteSize) { return active->NewHandle(byteSize); }
static int32_t HOSTAPI LockHandleEntry(HostHandle handle) { return active->LockHandle(handle); }
static int32_t HOSTAPI UnlockHandleEntry(HostHandle handle) { return active->UnlockHandle(handle); }
static void* HOSTAPI GetPixelsEntry(PixelBuffer buffer) { return active->GetPixels(buffer); }
static int32_t HOSTAPI GetBoundsEntry(PixelBuffer buffer, BufferRect* bounds) { return active->GetBounds(buffer, bounds); }
static int32_t HOSTAPI GetRowBytesEntry(PixelBuffer buffer) { return active->GetRowBytes(buffer); }
static PixelBuffer HOSTAPI NewBufferEntry(BufferRect* bounds) { return active->NewBuffer(bounds); }
static int32_t HOSTAPI DisposeBufferEntry(PixelBuffer buffer) { return active->DisposeBuffer(buffer); }

static int32_t HOSTAPI GetFrameEntry(int32_t time, PixelBuffer buffer, BufferRect* bounds, void* callbackData)
{
    return active->GetFrame(time, buffer, bounds, callbackData);
}

static int32_t HOSTAPI BlendCopyEntry(PixelBuffer source, PixelBuffer dest, BufferRect* sourceRect,
                                      BufferRect* destRect, int32_t mode, int32_t reserved)
{
    return active->BlendCopy(source, dest, sourceRect, destRect, mode, reserved);
}

// The initializer goes by position, so its order has to match the fields of ServiceEntries;
// entries with the same signature could be swapped without a compile error.
const ServiceEntries& ServiceTrampolines()
{
    static const ServiceEntries entries = {
        NewHandleEntry, LockHandleEntry, UnlockHandleEntry, GetPixelsEntry, GetBoundsEntry,
        GetRowBytesEntry, NewBufferEntry, DisposeBufferEntry, GetFrameEntry, BlendCopyEntry,
    };
    return entries;
}

// Buffer services are replaced as a whole, while the other tables get single fields set and keep
// whatever else they hold.
void InstallServices(RecordTables& tables)
{
    const ServiceEntries& entries = ServiceTrampolines();
    tables.memory.newHandle = entries.newHandle;
    tables.memory.lockHandle = entries.lockHandle;
    tables.memory.unlockHandle = entries.unlockHandle;
    tables.buffers = BufferServices{entries.getPixels, entries.getBounds, entries.getRowBytes, entries.newBuffer,
                                    entries.disposeBuffer};
    tables.blit.blendCopy = entries.blendCopy;
    tables.record.getFrame = entries.getFrame;
}
