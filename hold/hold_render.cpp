// Oskeret's renderer: pass the frame through at every hold point, and in
// between show the hold point's frame again.
#include "hold_render.h"

#include "../plugin/copy_rows.h"

uint32_t HoldOffset(int32_t currentTime, int32_t frameDuration, uint32_t interval, bool fieldRendering)
{
    if (!fieldRendering) {
        uint32_t holdPeriod = uint32_t(frameDuration) * interval;
        return holdPeriod ? uint32_t(currentTime) % holdPeriod : 0;
    }
    // Both fields of a frame are judged by the frame's start.
    int32_t frameSpan = int32_t(uint32_t(frameDuration) * 2);
    if (frameSpan == 0)
        return 0;
    int32_t phase = currentTime % frameSpan;  // frameSpan is even, so never -1
    uint32_t frameStart = uint32_t(currentTime) - uint32_t(phase);
    uint32_t holdPeriod = interval * uint32_t(frameDuration) * 2;
    return holdPeriod ? frameStart % holdPeriod : 0;
}

void RenderHold(RecordHandle record, const void* block)
{
    const HoldParams* params = static_cast<const HoldParams*>(block);

    BufferRect bounds;
    BufferServicesOf(record)->getBounds(RecordOf(record)->destBuffer, &bounds);

    HostVideoRecord* current = RecordOf(record);
    uint32_t holdOffset = HoldOffset(current->currentTime, current->timeInfo->frameDuration,
                                     params->interval, IsFieldRendering(record));

    PixelBuffer scratch = holdOffset ? BufferServicesOf(record)->newBuffer(&bounds) : nullptr;
    if (!scratch) {
        CopyRows(record, RecordOf(record)->destBuffer, RecordOf(record)->sourceBuffer, &bounds);
        return;
    }

    current = RecordOf(record);
    int32_t holdTime = int32_t(uint32_t(current->currentTime) - holdOffset);
    current->getFrame(holdTime, scratch, &bounds, current->callbackData);
    CopyRows(record, RecordOf(record)->destBuffer, scratch, &bounds);
    BufferServicesOf(record)->disposeBuffer(scratch);
}
