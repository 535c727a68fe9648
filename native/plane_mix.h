// The pixel work of a frame: rows of samples of one depth, with earlier
// frames laid over them in turn, each at level / 256. 8 and 16 bits floor,
// as the .prm's blendCopy does in 8: dest = (source × level + dest × (256 −
// level)) >> 8. Float is not rounded: dest = (source × level + dest × (256 −
// level)) / 256, each product and the sum rounded to float as IEEE does, the
// same on every processor (no fused multiply-add).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "image_format.h"

struct MixSource {
    const uint8_t* row;
    uint32_t level;  // 1..255
};

// Mixes each source (256 at most) into dest, samples of the type, in the
// order given.
void MixRowInTurn(SampleType sample, uint8_t* dest, const MixSource* sources, size_t count, size_t samples);

// Copies bytes for reading much later: the copy does not fill the cache.
void CopyForLater(uint8_t* dest, const uint8_t* source, size_t bytes);
