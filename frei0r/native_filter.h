// What each native plug-in hands to the shared frei0r entry points: its names
// and texts, its parameter block and field table, its renderer, and how far
// back a block lets the renderer reach.
#pragma once

#include <stdint.h>

#include "../api/host_record.h"
#include "../api/param_field.h"

// The frames a block can ask the host for: up to framesBack frames before the
// current one, and of those only every holdPeriod-th, counted from the first
// frame the renderer was shown (1: any of them).
struct FrameReach {
    uint64_t framesBack;
    uint32_t holdPeriod;
};

// A field as an explanation and a slider show it.
struct FieldTexts {
    const char* help;     // what the field does, in English
    const char* unit;     // its unit, in English, plural: "frames", "percent"
    const char* labelEn;  // a slider's label
    const char* labelJa;
    const char* suffix;   // shown after a slider's number
};

struct FilterTexts {
    const char* nameEn;          // an editor's effect list
    const char* nameJa;
    const char* descriptionEn;   // one sentence each
    const char* descriptionJa;
    const FieldTexts* fields;    // one per field of the table, in its order
};

enum { kMaxBlockFields = 4 };

struct NativeFilter {
    const char* pluginName;      // frei0r's name, also the file's: "lindqvar"
    const char* memoryVariable;  // the environment variable that sets the memory budget
    const FilterTexts* texts;
    uint32_t blockSize;
    const ParamField* fields;
    uint32_t fieldCount;
    void (*render)(RecordHandle record, const void* block);
    FrameReach (*reach)(const void* block);
};

extern const NativeFilter lindqvarFilter;
extern const NativeFilter oskeretFilter;

// The filter a plug-in file serves, defined once in each.
extern const NativeFilter& pluginFilter;
