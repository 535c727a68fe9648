/*
 * Builds the status text and saved-frame names from the values passed in, keeping no state.
 * PlaceLine joins the frame numbers, TimeText, RateText and the play and view states;
 * SavedFrameName starts from FileStem. Frame indices count from 0 and get firstNumber added, in 64
 * bits, when they are printed.
 */
#include "status_line.h"

#include <stdlib.h>

#include <algorithm>

#include "text.h"

namespace {

std::string FileStem(const std::string& path)
{
    size_t slash = path.find_last_of("\\/");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    // A leading dot does not begin an extension: ".abc" stays whole, while "a.b.c" becomes "a.b".
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string Number(int64_t number) { return Printf("%lld", (long long)number); }

}  // namespace

std::string TimeText(int32_t n, double fps)
{
    // Rounded to a whole millisecond before the split, so that a carry reaches seconds and
    // minutes: frame 100 at 29.97 gives 3337, shown as 0:03.337.
    int64_t ms = fps > 0 ? int64_t(n / fps * 1000.0 + 0.5) : 0;
    return Printf("%ld:%02ld.%03ld", long(ms / 60000), long(ms / 1000 % 60), long(ms % 1000));
}

std::string RateText(double fps)
{
    std::string text = Printf("%.3f", fps);
    // The decimal point stops the loop before it can eat whole digits: 30.000 becomes "30." and
    // then "30".
    while (text.back() == '0')
        text.pop_back();
    if (text.back() == '.')
        text.pop_back();
    return text;
}

std::string PlaceLine(const PlaceFacts& facts)
{
    int32_t n = facts.n;
    std::string where = "frame " + Number(facts.firstNumber + int64_t(n)) + " of " + Number(facts.firstNumber) +
                        "\u2013" + Number(facts.firstNumber + int64_t(facts.frameCount) - 1);
    if (facts.holdPeriod > 1) {
        // Hold points count from clip index 0, not from the input's numbers: index 12 with period
        // 8 holds 8, printed as 108 when firstNumber is 100.
        int64_t held = n - n % facts.holdPeriod;
        where += held == n ? ", a hold point" : ", holding " + Number(facts.firstNumber + held);
    }
    where += "   " + TimeText(n, facts.fps) + "   " + RateText(facts.fps) + " fps";
    if (facts.speed != 0) {
        where += ", playing";
        if (facts.shownPerSecond >= 0)
            where += Printf(" at %.1f", facts.shownPerSecond);
        if (std::abs(facts.speed) != 1)
            where += Printf(", %d\u00d7", std::abs(facts.speed));
        if (facts.speed < 0)
            where += " backward";
    }
    if (facts.split)
        where += "   split: unfiltered | filtered";
    else if (facts.unfiltered)
        where += "   unfiltered";
    return where;
}

std::string SavedFrameName(const std::string& filterPath, int32_t firstNumber, int32_t n, int32_t frameCount,
                           bool split, bool unfiltered)
{
    int digits = std::max<int>(4, int(Number(firstNumber + int64_t(frameCount) - 1).size()));
    return Printf("%s-%0*lld%s", FileStem(filterPath).c_str(), digits, (long long)(firstNumber + int64_t(n)),
                  split ? "-split" : unfiltered ? "-unfiltered" : "");
}
