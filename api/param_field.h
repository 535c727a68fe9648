// A parameter block is a row of 32-bit values; each filter describes its
// values once, with their defaults and the bounds its dialog keeps. The entry
// point, the dialogs and the preview tool all read that one table.
#pragma once

#include <stdint.h>
#include <string.h>

struct ParamField {
    const char* name;       // the field's name, as tools spell it
    uint32_t offset;        // byte offset in the block
    uint32_t defaultValue;  // written when setup creates the block
    uint32_t minimum;       // bounds the dialog keeps, compared unsigned
    uint32_t maximum;
    int fieldId;            // its edit control in DIALOG 101
    int spinId;             // the up-down beside it
};

inline uint32_t ReadParam(const void* block, const ParamField& field)
{
    uint32_t value;
    memcpy(&value, static_cast<const uint8_t*>(block) + field.offset, sizeof value);
    return value;
}

inline void WriteParam(void* block, const ParamField& field, uint32_t value)
{
    memcpy(static_cast<uint8_t*>(block) + field.offset, &value, sizeof value);
}

inline uint32_t ClampParam(uint32_t value, const ParamField& field)
{
    if (value > field.maximum) return field.maximum;
    if (value < field.minimum) return field.minimum;
    return value;
}
