#pragma once

#include "../api/host_record.h"
#include "blend_params.h"

// The strength byte blendCopy takes for a level in percent (clamped to 0..100).
uint32_t LevelByte(int32_t levelPercent);

// Level of trail step j (0 = nearest), in percent, between the two levels.
int32_t StepLevel(int32_t startLevel, int32_t endLevel, int32_t count, int32_t step);

void RenderBlend(RecordHandle record, const void* params);
