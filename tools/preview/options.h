// preview.exe's command line: one table of its options, from which parsing,
// the errors and --help are all made. An option is one row.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "run_options.h"

// What an option's value is, and so how it is read.
enum class OptionKind {
    kForm,     // another form of the option in the row before, for --help only
    kFlag,     // no value
    kText,     // any text
    kNumber,   // a whole number from low to high
    kSize,     // WxH, each side from low to high, at most kMaxPixels
    kRate,     // a frame rate, as ParseFrameRate reads it
    kSetting,  // NAME=VALUE, the one option that may be given again
};

// Where an option's value goes in PreviewOptions; the member's type tells the kind.
struct OptionTarget {
    OptionKind kind = OptionKind::kForm;
    bool PreviewOptions::*flag = nullptr;
    std::string PreviewOptions::*text = nullptr;
    int32_t PreviewOptions::*number = nullptr;
    FrameRate PreviewOptions::*rate = nullptr;
    std::vector<Setting> PreviewOptions::*settings = nullptr;

    OptionTarget() = default;
    OptionTarget(bool PreviewOptions::*member) : kind(OptionKind::kFlag), flag(member) {}
    OptionTarget(std::string PreviewOptions::*member) : kind(OptionKind::kText), text(member) {}
    OptionTarget(int32_t PreviewOptions::*member) : kind(OptionKind::kNumber), number(member) {}
    OptionTarget(FrameRate PreviewOptions::*member) : kind(OptionKind::kRate), rate(member) {}
    OptionTarget(std::vector<Setting> PreviewOptions::*member) : kind(OptionKind::kSetting), settings(member) {}
    // width, height and sizeGiven.
    static OptionTarget Size()
    {
        OptionTarget target;
        target.kind = OptionKind::kSize;
        return target;
    }
};

struct OptionRow {
    const char* name;      // "--frames"
    const char* value;     // the value as --help names it ("N", "WxH"); "" for a flag
    OptionTarget target;   // where the value goes, which tells its kind
    int64_t low, high;     // a number's bounds; a size's, each way
    const char* noun;      // what a number is, as its error says: "a number of frames"
    std::string help;      // for --help; {range}, {low} and {high} stand for the bounds
    const char* usage;     // its part of the usage line; "" where another row's part shows it
};

// Every option, in the order --help gives them.
const std::vector<OptionRow>& OptionTable();

// False with a reason; args excludes the program's name.
bool ParseOptions(const std::vector<std::string>& args, PreviewOptions* options, std::string* error);
std::string UsageText();
