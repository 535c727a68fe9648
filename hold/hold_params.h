// Oskeret's parameter block: frames from one hold point to the next.
#pragma once

#include <stddef.h>

#include "../api/param_field.h"
#include "../plugin/resource_ids.h"

struct HoldParams {
    uint32_t interval;
};
static_assert(sizeof(HoldParams) == 4, "HoldParams");
static_assert(offsetof(HoldParams, interval) == 0, "interval");

//                                    name        offset                            default min  max    field         up-down
inline constexpr ParamField kHoldFields[] = {
    {"interval", offsetof(HoldParams, interval), 8, 1, 65535, IDC_INTERVAL, IDC_INTERVAL_SPIN},
};
enum HoldField { kHoldInterval };
