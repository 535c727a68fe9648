// What every tool knows of a filter: the names it goes by, its block's fields
// with a word for each, and how far back in the clip a block makes it reach.
// Each filter's parameter header exports one; the .prm itself reads only the
// field table.
#pragma once

#include <stdint.h>

#include "param_field.h"

struct FieldHelp {
    const char* unit;  // "frames", "%"; what the field counts
    const char* help;  // what the field does, in a few words
};

struct FilterLayout {
    const char* matchName;    // as the library's property list names itself
    const char* displayName;  // as its values are shown
    uint32_t blockSize;       // bytes
    const ParamField* fields;
    const FieldHelp* help;    // one for each field
    uint32_t fieldCount;
    // The most frames before the current one that a block makes the filter
    // ask the host for, as it renders them (at least 0).
    int64_t (*reachFrames)(const void* block);
    // Frames from one hold point to the next; 0 for a filter that holds nothing.
    int64_t (*holdPeriod)(const void* block);
    // Frames a host's most-recently-used cache must hold, the one rendered
    // included, for a block's requests never to find a frame it let go: the
    // reach, and what the order of the requests adds to it.
    int64_t (*cacheFrames)(const void* block);
};

inline int64_t NoHold(const void*) { return 0; }
