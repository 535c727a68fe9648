// The bulk pixel work of a frame, for the native host: the editor's mix of
// several sources into one row in turn, in one pass over the row, and a copy
// that bypasses the cache for frames kept for later.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct MixSource {
    const uint8_t* row;
    uint32_t level;  // 0..255
};

// Mixes each source into dest in the order given, each at its level, byte by
// byte as (source × level + dest × (256 − level)) >> 8: what MixPixels gives
// one source after the other.
void MixRowInTurn(uint8_t* dest, const MixSource* sources, size_t count, size_t pixels);

// Copies bytes for reading much later: the copy does not fill the cache.
void CopyForLater(uint8_t* dest, const uint8_t* source, size_t bytes);
