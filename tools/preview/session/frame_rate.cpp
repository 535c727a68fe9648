/*
 * Turns the text of --rate into whole units per second and units per frame. A text with a slash is
 * read as two whole numbers. Other texts become an integer and a power of ten, which are tried
 * against the editor's table, then against n*1000/1001, and are otherwise reduced to lowest terms.
 * The arithmetic is all in integers, so no rounding of doubles decides which case applies.
 */
#include "frame_rate.h"

#include <ctype.h>

#include "text.h"

// The time bases an editor offers, in its own units.
static const struct {
    const char* name;
    int32_t timeScale, frameDuration;
} kEditorRates[] = {
    {"24", 600, 25}, {"25", 600, 24}, {"29.97", 2997, 100}, {"30", 600, 20},
    {"50", 600, 12}, {"59.94", 2997, 50}, {"60", 600, 10},
};

static const int kMaxDecimals = 9;

static int64_t Gcd(int64_t a, int64_t b)
{
    while (b) {
        int64_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// Digits only, at most 12 of them; false otherwise.
static bool ParseWhole(const std::string& text, int64_t* value)
{
    if (text.empty() || text.size() > 12)
        return false;
    int64_t parsed = 0;
    for (char c : text) {
        if (!isdigit(static_cast<unsigned char>(c)))
            return false;
        parsed = parsed * 10 + (c - '0');
    }
    *value = parsed;
    return true;
}

// "12.50" -> 1250 and 2 places; false unless digits with at most one point.
static bool ParseDecimal(const std::string& text, int64_t* digits, int* places)
{
    size_t point = text.find('.');
    if (text.empty())
        return false;
    std::string whole = text.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    // "5." is refused, while ".5" passes, its missing whole part read as 0.
    if (point != std::string::npos && fraction.empty())
        return false;
    if (fraction.size() > size_t(kMaxDecimals))
        return false;
    int64_t wholeValue = 0, fractionValue = 0;
    if (!ParseWhole(whole.empty() ? "0" : whole, &wholeValue) || (!fraction.empty() && !ParseWhole(fraction, &fractionValue)))
        return false;
    int64_t scale = 1;
    for (size_t i = 0; i < fraction.size(); ++i)
        scale *= 10;
    // With this bound and at most 9 decimals, digits stays near 10^15, so its products with 1001
    // in ParseFrameRate fit in 64 bits.
    if (wholeValue > kMaxTimeScale)
        return false;
    *digits = wholeValue * scale + fractionValue;
    *places = int(fraction.size());
    return true;
}

static bool Fail(const std::string& text, const std::string& why, std::string* error)
{
    *error = "--rate " + text + ": " + why;
    return false;
}

bool ParseFrameRate(const std::string& text, FrameRate* rate, std::string* error)
{
    const char* kind = "not a frame rate such as 25, 29.97, 23.976, 12.5 or 30000/1001";
    size_t slash = text.find('/');
    int64_t scale, duration;
    if (slash != std::string::npos) {
        // A rational is neither reduced nor matched with the table: 50/2 stays 50 over 2.
        if (!ParseWhole(text.substr(0, slash), &scale) || !ParseWhole(text.substr(slash + 1), &duration))
            return Fail(text, kind, error);
    } else {
        int64_t digits = 0;
        int places = 0;
        if (!ParseDecimal(text, &digits, &places))
            return Fail(text, kind, error);
        int64_t power = 1;
        for (int i = 0; i < places; ++i)
            power *= 10;
        // The editor's rates by value, however they are spelled (25.0 is 25).
        for (const auto& editor : kEditorRates)
            if (digits * editor.frameDuration == power * editor.timeScale) {
                *rate = FrameRate{text, editor.timeScale, editor.frameDuration};
                return true;
            }
        // Two places or more and not whole: the nearest n*1000/1001, if the
        // decimal is it rounded to the places given.
        int64_t n = (digits * 1001 + power * 500) / (power * 1000);
        int64_t off = digits * 1001 - n * 1000 * power;  // (decimal - n*1000/1001) * 1001 * power
        // Half a unit in the last place amounts to 1001 / 2 on the scale of off. For 23.976, n is
        // 24 and off is 23999976 - 24000000 = -24; 48 is within 1001, so the rate is 24000/1001.
        if (places >= 2 && digits % power != 0 && n >= 1 && 2 * (off < 0 ? -off : off) <= 1001) {
            scale = n * 1000;
            duration = 1001;
        } else {
            // 12.5 is 125 over 10; the divisor 5 gives 25/2.
            int64_t common = Gcd(digits, power);
            scale = common ? digits / common : 0;
            duration = common ? power / common : 1;
        }
    }
    if (scale <= 0 || duration <= 0)
        return Fail(text, "a frame rate must be above 0", error);
    // Tested while still 64 bits wide, before the casts below narrow the values. 23.9761 misses
    // 24000/1001, stays 239761/10000 and is refused for its denominator.
    if (scale > kMaxTimeScale || duration > kMaxFrameDuration)
        return Fail(text,
                    Printf("too fine for the host's clock; give a rational N/D with N up to %d and D up to %d",
                           int(kMaxTimeScale), int(kMaxFrameDuration)),
                    error);
    *rate = FrameRate{text, int32_t(scale), int32_t(duration)};
    return true;
}
