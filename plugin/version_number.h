// The numbers of the version block's text ("1, 1, 0, 0"), for the native
// hosts that tell a version as numbers (frei0r, OpenFX, OBS).
#pragma once

#include "plugin_texts.h"

// Number which (0 first) of a version text; 0 when it has fewer.
constexpr int VersionNumber(const char* text, int which)
{
    int number = 0;
    for (; *text; ++text) {
        if (*text == ',') {
            if (which-- == 0)
                return number;
            number = 0;
        } else if (*text >= '0' && *text <= '9') {
            number = number * 10 + (*text - '0');
        }
    }
    return which == 0 ? number : 0;
}
static_assert(VersionNumber("1, 1, 0, 0", 1) == 1 && VersionNumber("2, 10, 0, 7", 3) == 7, "VersionNumber");

inline constexpr int kVersionMajor = VersionNumber(VERSION_TEXT, 0);
inline constexpr int kVersionMinor = VersionNumber(VERSION_TEXT, 1);
