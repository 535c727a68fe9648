// Lindqvar's renderer: the current frame, then up to `count` earlier frames
// laid over it, nearest first, each fainter (or stronger) than the one before.
#include "blend_render.h"

#include "../plugin/copy_rows.h"

static int32_t ClampPercent(int32_t level) { return level < 0 ? 0 : level > 100 ? 100 : level; }

uint32_t LevelByte(int32_t levelPercent)
{
    int32_t level = ClampPercent(levelPercent);
    if (level == 100)
        return 255;  // the strongest mix blendCopy takes
    return uint32_t(level * 256 / 100) & 0xFF;
}

int32_t StepLevel(int32_t startLevel, int32_t endLevel, int32_t count, int32_t step)
{
    int32_t start = ClampPercent(startLevel);
    int32_t end = ClampPercent(endLevel);
    if (count <= 1)
        return start;
    return start - (start - end) * step / (count - 1);
}

// How far back step j reaches, in host units; false when it lies before time 0
// or cannot be formed.
static bool StepReach(int32_t step, int32_t frameDuration, int64_t spacing, int32_t currentTime,
                      int64_t* back)
{
    if (frameDuration <= 0 || spacing <= 0)
        return false;
    int64_t reach;
    if (__builtin_mul_overflow(int64_t(step + 1) * frameDuration, spacing, &reach))
        return false;
    *back = reach;
    return currentTime >= reach;
}

void RenderBlend(RecordHandle record, const void* block)
{
    const BlendParams* params = static_cast<const BlendParams*>(block);

    BufferRect bounds, sourceBounds;
    BufferServicesOf(record)->getBounds(RecordOf(record)->destBuffer, &bounds);
    BufferServicesOf(record)->getBounds(RecordOf(record)->sourceBuffer, &sourceBounds);

    const uint8_t* source = static_cast<const uint8_t*>(
        BufferServicesOf(record)->getPixels(RecordOf(record)->sourceBuffer));
    uint8_t* dest = static_cast<uint8_t*>(BufferServicesOf(record)->getPixels(RecordOf(record)->destBuffer));
    int32_t sourceRowBytes = BufferServicesOf(record)->getRowBytes(RecordOf(record)->sourceBuffer);
    int32_t destRowBytes = BufferServicesOf(record)->getRowBytes(RecordOf(record)->destBuffer);
    // By hand, not CopyRows: here pixels come before row steps, source first, and the host sees that order.
    CopyPixelRows(dest, destRowBytes, source, sourceRowBytes, OverlapOf(bounds, sourceBounds));

    PixelBuffer scratch = BufferServicesOf(record)->newBuffer(&bounds);
    if (!scratch)
        return;

    int64_t spacing = IsFieldRendering(record) ? 2 * int64_t(params->interval) : params->interval;

    for (int32_t step = 0; step < kMaxTrailSteps; ++step) {
        HostVideoRecord* current = RecordOf(record);
        int32_t currentTime = current->currentTime;
        int64_t back;
        if (!StepReach(step, current->timeInfo->frameDuration, spacing, currentTime, &back))
            break;
        if (step >= params->count)
            break;

        uint32_t levelByte = LevelByte(StepLevel(params->startLevel, params->endLevel, params->count, step));
        if (levelByte == 0)
            continue;

        current->getFrame(int32_t(currentTime - back), scratch, &bounds, current->callbackData);
        RecordOf(record)->blitServices->blendCopy(scratch, RecordOf(record)->destBuffer, &bounds, &bounds,
                                                  kBlendModeLevel | int32_t(levelByte), 0);
    }

    BufferServicesOf(record)->disposeBuffer(scratch);
}
