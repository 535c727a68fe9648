/*
 * Turns frei0r's doubles into whole field values and back, both ways scaled by the field's maximum
 * alone.
 */
#include "param_values.h"

#include <math.h>

uint32_t FieldValueOf(double value, const ParamField& field)
{
    // With maximum 200, 0.503 gives floor(100.6 + 0.5) = 101; NaN and values not above 0 keep this
    // 0.
    double scaled = 0;
    if (value >= 1)
        scaled = field.maximum;
    else if (value > 0)  // false for NaN
        scaled = floor(value * field.maximum + 0.5);
    return ClampParam(uint32_t(scaled), field);
}

double ParamValueOf(uint32_t fieldValue, const ParamField& field)
{
    // A maximum of 0 would divide by zero, so it reports 0.
    return field.maximum ? double(fieldValue) / field.maximum : 0;
}

double ValueToReport(double valueSet, const ParamField& field)
{
    if (valueSet >= 0 && valueSet <= 1)
        return valueSet;
    return ParamValueOf(FieldValueOf(valueSet, field), field);
}
