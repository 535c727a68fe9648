// A filter for the preview's failure tests: setup makes a four-byte block (the
// size of a known filter's, yet with no property list to say what it holds),
// execute copies the source, and faults at the frame that the environment
// variable FAULT_AT_FRAME names.
#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include "../api/host_api.h"

static int32_t FaultFrame()
{
    char text[16];
    DWORD length = GetEnvironmentVariableA("FAULT_AT_FRAME", text, sizeof text);
    return length > 0 && length < sizeof text ? atoi(text) : -1;
}

extern "C" __declspec(dllexport) short __cdecl xFilter(short selector, RecordHandle record)
{
    HostVideoRecord* fields = RecordOf(record);
    if (selector == 1) {
        if (!fields->paramsHandle)
            fields->paramsHandle = MemoryServicesOf(record)->newHandle(4);
        return 0;
    }
    int32_t period = fields->timeInfo->frameDuration;
    if (period > 0 && fields->currentTime / period == FaultFrame())
        *static_cast<volatile int*>(nullptr) = 0;
    BufferServices* buffers = fields->serviceSuites->bufferServices;
    BufferRect bounds;
    buffers->getBounds(fields->destBuffer, &bounds);
    uint8_t* to = static_cast<uint8_t*>(buffers->getPixels(fields->destBuffer));
    const uint8_t* from = static_cast<const uint8_t*>(buffers->getPixels(fields->sourceBuffer));
    int32_t toStep = buffers->getRowBytes(fields->destBuffer), fromStep = buffers->getRowBytes(fields->sourceBuffer);
    for (int32_t y = 0; y < bounds.bottom - bounds.top; ++y)
        memcpy(to + y * toStep, from + y * fromStep, size_t(bounds.right - bounds.left) * 4);
    return 0;
}
