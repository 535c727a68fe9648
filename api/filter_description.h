// Everything every host and tool knows of a filter, written once in the
// filter's own folder: its names, its block's fields with each one's unit and
// words, how far back in the clip a block makes it reach, its renderer, and
// the titles an editor's effect list shows. The registry lists the filters'
// descriptions; a .prm reads only what its entry point needs of its own, drawn from
// the description at compile time.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "host_record.h"
#include "param_field.h"

// One field of the block: the row the entry point and the dialog read, and
// the words the tools show beside it.
struct FieldDescription {
    ParamField param;
    const char* unit;     // "frames", "%"; what the field counts
    const char* help;     // what the field does, in a few words
    const char* labelJa;  // a slider's label in an editor's effect list
};

// An editor's effect list shows these, in English and Japanese, after the
// filter's display name.
struct FilterTitles {
    const char* nameEn;  // what the effect is: "Trail"
    const char* nameJa;
    const char* descriptionEn;  // one sentence, also frei0r's explanation
    const char* descriptionJa;
};

struct FilterDescription {
    // Every other name is spelled from the display name (filter_names.h).
    const char* displayName;  // "Lindqvar", as its values are shown
    const char* matchName;    // as the library's property list names itself
    uint32_t blockSize;       // bytes
    const FieldDescription* fields;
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
    // Renders one frame; block is the locked block (or the defaults).
    void (*render)(RecordHandle record, const void* block);
    FilterTitles titles;
};

inline int64_t NoHold(const void*) { return 0; }

// The largest block any host's instance holds (the registry checks each description).
enum { kMaxBlockBytes = 16 };

// A filter declares each field of its block once, in block order, as one
// line of a list macro:
//   FIELD(name, type, offset, default, minimum, maximum, fieldId, spinId, unit, help, labelJa)
// and spells the list out with these: the block's members, the index of each
// row (within a namespace of the filter's), and the rows. The offset is the
// block's, fixed by the projects that hold it; the filter checks it against
// offsetof.
#define BLOCK_MEMBER(name, type, ...) type name;
#define BLOCK_FIELD_INDEX(name, ...) name,
#define BLOCK_FIELD_DESCRIPTION(name, type, offset, defaultValue, minimum, maximum, fieldId, spinId, unit, help, \
                                labelJa)                                                                         \
    {{#name, offset, defaultValue, minimum, maximum, fieldId, spinId}, unit, help, labelJa},

// The plain rows the entry point and the settings dialog read, drawn from a
// filter's field descriptions at compile time: a .prm holds these and none of the
// words beside them.
template <size_t N>
struct ParamTable {
    ParamField rows[N];
};

template <size_t N>
constexpr ParamTable<N> ParamTableOf(const FieldDescription (&fields)[N])
{
    ParamTable<N> table{};
    for (size_t i = 0; i < N; ++i)
        table.rows[i] = fields[i].param;
    return table;
}
