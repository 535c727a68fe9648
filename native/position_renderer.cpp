/*
 * Renders single frames by position, tying a filter's description to a native host of one fixed
 * size. A renderer is made once, used for any number of renderings or kept copies, then deleted.
 * Both kinds of work start on the host and end with FinishFrame before the call returns, so none
 * is left running between calls.
 */
#include "position_renderer.h"

#include <stdio.h>
#include <string.h>

#include <new>

#include "../api/filter_names.h"

PositionRenderer* NewPositionRenderer(const FilterDescription& description, uint32_t width, uint32_t height)
{
    // At four bytes a pixel, the widest row is 536870911 × 4 = 2147483644 bytes, which still fits
    // a signed 32-bit row step.
    if (width == 0 || height == 0 || width > 0x1FFFFFFF || height > 0x7FFFFFFF) {
        fprintf(stderr, "%s: frames of %ux%u cannot be rendered; width and height must be 1 or more, "
                        "the width at most 536870911\n", NamesOf(description).plugin, width, height);
        return nullptr;
    }
    PositionRenderer* renderer = new (std::nothrow) PositionRenderer;
    if (!renderer)
        return nullptr;
    // Only the address is kept, so the description must outlive the renderer.
    renderer->description = &description;
    renderer->width = width;
    renderer->height = height;
    StartNativeHost(&renderer->host, width, height);
    return renderer;
}

void DeletePositionRenderer(PositionRenderer* renderer)
{
    if (!renderer)
        return;
    StopNativeHost(&renderer->host);
    delete renderer;
}

void RenderAtPosition(PositionRenderer* renderer, const void* block, int64_t position, const ImageView& in,
                      const ImageView& out, const FrameSupplier& earlier)
{
    // The record's time is 32-bit, so other positions pass the picture through; nothing is copied
    // when both views already share their pixels.
    if (position < 0 || position > INT32_MAX) {
        if (in.pixels != out.pixels)
            CopyImage(out, in);
        return;
    }
    RenderWithHost(&renderer->host, renderer->description->render, block, earlier, int32_t(position), in, out);
    FinishFrame(&renderer->host, ImageView{}, nullptr);
}

void CopyToKeep(PositionRenderer* renderer, const ImageView& frame, uint8_t* into)
{
    StartKeeping(&renderer->host, frame, into);
    FinishFrame(&renderer->host, ImageView{}, nullptr);
}
