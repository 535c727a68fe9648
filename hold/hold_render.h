#pragma once

#include "../api/host_record.h"
#include "hold_params.h"

// How far currentTime lies after the last hold point, in host units; 0 at a
// hold point and wherever the hold period or the frame span is 0.
uint32_t HoldOffset(int32_t currentTime, int32_t frameDuration, uint32_t interval, bool fieldRendering);

void RenderHold(RecordHandle record, const void* params);
