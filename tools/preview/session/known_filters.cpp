// Every filter the preview knows by its match name: one line each.
#include "filter_setup.h"

#include "../../../blend/blend_params.h"
#include "../../../hold/hold_params.h"

const FilterLayout* const kKnownFilters[] = {
    &kBlendLayout,
    &kHoldLayout,
};
const size_t kKnownFilterCount = sizeof kKnownFilters / sizeof kKnownFilters[0];
