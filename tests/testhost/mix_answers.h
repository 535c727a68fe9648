// blendCopy's mix worked out by hand: a source byte laid over a destination
// byte at level / 256 gives (source * level + dest * (256 - level)) >> 8,
// truncated. The mix the test host and the preview share is held to these
// numbers rather than to a formula of the test's own, so a wrong formula
// shared by both still fails.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

struct MixAnswer {
    uint8_t source, dest;
    uint32_t level;  // 0..255, the low byte of blendCopy's mode
    uint32_t mixed;
};

// In order of level. Beside each: source·level + dest·(256 − level), then >> 8.
inline constexpr MixAnswer kMixAnswers[] = {
    {255, 0, 0, 0},        // 0 + 0 = 0 → 0: level 0 keeps dest
    {0, 255, 0, 255},      // 0 + 255·256 = 65280 → 255 (a weight of 255 for 256 gives 254)
    {200, 100, 0, 100},    // 0 + 25600 → 100
    {255, 0, 1, 0},        // 255 + 0 = 255 → 0
    {0, 255, 1, 254},      // 0 + 255·255 = 65025 → 254
    {255, 255, 1, 255},    // 255 + 65025 = 65280 → 255
    {200, 100, 12, 104},   // 2400 + 100·244 = 26800 → 104
    {0, 255, 12, 243},     // 0 + 255·244 = 62220 → 243
    {100, 200, 51, 180},   // 5100 + 200·205 = 46100 → 180 (dest above source)
    {255, 0, 51, 50},      // 13005 + 0 → 50
    {200, 100, 64, 125},   // 12800 + 100·192 = 32000 → 125
    {100, 200, 64, 175},   // 6400 + 200·192 = 44800 → 175
    {3, 0, 64, 0},         // 192 + 0 → 0
    {255, 255, 128, 255},  // 32640 + 32640 = 65280 → 255: equal bytes stay
    {10, 20, 128, 15},     // 1280 + 2560 = 3840 → 15
    {0, 1, 128, 0},        // 0 + 128 → 0 (rounding would give 1)
    {255, 0, 128, 127},    // 32640 + 0 → 127 (rounding would give 128)
    {255, 0, 255, 254},    // 65025 + 0 → 254: the strongest mix is not a copy
    {0, 255, 255, 0},      // 0 + 255·1 = 255 → 0
    {255, 255, 255, 255},  // 65025 + 255 = 65280 → 255
    {128, 64, 255, 127},   // 32640 + 64 = 32704 → 127
};

// Rows of one level for a row mix: byte i holds the (i mod n)-th of the n
// answers at that level, so each answer lands in every channel and in both
// the vector part of a row and its tail.
struct MixAnswerRows {
    std::vector<uint8_t> source, dest, mixed;
};

inline MixAnswerRows MixAnswerRowsAt(uint32_t level, size_t bytes)
{
    std::vector<const MixAnswer*> atLevel;
    for (const MixAnswer& answer : kMixAnswers)
        if (answer.level == level)
            atLevel.push_back(&answer);
    MixAnswerRows rows;
    for (size_t i = 0; i < bytes && !atLevel.empty(); ++i) {
        const MixAnswer& answer = *atLevel[i % atLevel.size()];
        rows.source.push_back(answer.source);
        rows.dest.push_back(answer.dest);
        rows.mixed.push_back(uint8_t(answer.mixed));
    }
    return rows;
}

// The levels of kMixAnswers, each once.
inline std::vector<uint32_t> MixAnswerLevels()
{
    std::vector<uint32_t> levels;
    for (const MixAnswer& answer : kMixAnswers)
        if (levels.empty() || levels.back() != answer.level)
            levels.push_back(answer.level);
    return levels;
}
