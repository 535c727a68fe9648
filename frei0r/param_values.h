// frei0r hands every value as a double in [0, 1]. A field's value is that
// double times the field's maximum, rounded to the nearest whole number and
// clamped to the field's bounds as the settings dialog clamps; a value below 0
// or not a number counts as 0, one above 1 as 1.
#pragma once

#include <stdint.h>

#include "../api/param_field.h"

uint32_t FieldValueOf(double value, const ParamField& field);

// The double that gives a field's value: value / maximum.
double ParamValueOf(uint32_t fieldValue, const ParamField& field);

// What f0r_get_param_value gives back for a value that was set: the value
// itself when it lies in [0, 1], else the double of the field value it gave.
double ValueToReport(double valueSet, const ParamField& field);
