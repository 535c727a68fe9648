// Oskeret as the native plug-ins and the effect descriptions see it.
#include "native_filter.h"

#include "../hold/hold_params.h"
#include "../hold/hold_render.h"

// The assert compares counts only: a reordered kHoldFields still compiles, with its labels on the
// wrong rows.
static const char* const kOskeretLabelsJa[] = {"更新間隔"};
static_assert(sizeof kOskeretLabelsJa / sizeof kOskeretLabelsJa[0] == sizeof kHoldFields / sizeof kHoldFields[0],
              "a label for every field");

static const EffectTexts kOskeretTexts = {
    "Frame hold",
    "コマ落とし",
    "The picture changes only every interval-th frame and stands still in between; the clip keeps its timing.",
    "間隔ごとのフレームだけを見せ、その間は止めます。クリップの長さとタイミングは変わりません。",
    kOskeretLabelsJa,
};

// Counted at four bytes a field, so both the struct's size and its number of rows must stay within
// kMaxBlockFields.
static_assert(sizeof(HoldParams) <= kMaxBlockFields * 4 &&
                  sizeof kHoldFields / sizeof kHoldFields[0] <= kMaxBlockFields, "the block fits an instance's");

// A namespace-scope const is local to its file by default; extern gives this one external linkage.
extern const NativeFilter oskeretFilter = {&kHoldLayout, RenderHold, &kOskeretTexts};
