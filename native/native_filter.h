// What every native host wrapper knows of a filter: its layout (names,
// fields, help, reach) from its parameter header, its renderer, and the few
// texts only an editor's effect list shows.
#pragma once

#include <stdint.h>

#include "../api/filter_layout.h"
#include "../api/host_record.h"

// An editor's effect list shows these, in English and Japanese, after the
// filter's display name.
struct EffectTexts {
    const char* nameEn;  // what the effect is: "Trail"
    const char* nameJa;
    const char* descriptionEn;  // one sentence, also frei0r's explanation
    const char* descriptionJa;
    const char* const* labelsJa;  // a slider's label for each field
};

struct NativeFilter {
    const FilterLayout* layout;
    void (*render)(RecordHandle record, const void* block);
    const EffectTexts* texts;
};

enum { kMaxBlockFields = 4 };

extern const NativeFilter lindqvarFilter;
extern const NativeFilter oskeretFilter;

// Names that follow from the display name: the plug-in's ("lindqvar", also
// its file name and frei0r.lindqvar in MLT), and the environment variable
// that sets its memory budget (LINDQVAR_MEMORY_MB).
struct NativeNames {
    char plugin[32];
    char memoryVariable[48];
};
NativeNames NamesOf(const FilterLayout& layout);

// The frames a block can ask the host for: up to framesBack frames before the
// current one, and of those only every holdPeriod-th, counted from the first
// frame the renderer was shown (1: any of them).
struct FrameReach {
    uint64_t framesBack;
    uint32_t holdPeriod;
};
FrameReach ReachOf(const FilterLayout& layout, const void* block);
