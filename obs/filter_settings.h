// A filter's settings in OBS: its properties (one integer slider a field, in
// the field's units, with its bounds), their defaults, and the block the
// renderers read, all from the filter's description.
#pragma once

#include <stdint.h>

#include <obs-module.h>

#include "../api/filter_description.h"
#include "../native/frame_reach.h"

struct SettingsBlock {
    uint32_t fields[kMaxBlockFields];
};

void DefaultSettings(const FilterDescription& filter, obs_data_t* settings);
// The sliders, named by the module's locale texts.
obs_properties_t* SettingsProperties(const FilterDescription& filter);
// Each value clamped to its field's bounds, as the dialog keeps them.
SettingsBlock BlockOfSettings(const FilterDescription& filter, obs_data_t* settings);
