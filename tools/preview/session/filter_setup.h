// Setup as the editor runs it, and the parameter block it leaves behind.
#pragma once

#include <string>
#include <vector>

#include "../../../registry/filter_registry.h"
#include "filter_library.h"
#include "run_options.h"

// The description for a library by the match name its property list gives; null
// for any other library, whatever the size of its block.
const FilterDescription* FindFilterDescription(const std::string& matchName);
// A block value as the dialogs read it, and as the renderers do when that differs:
// "4", "4294967295 (-1 signed)".
std::string ParamText(uint32_t value);
// Checks every --set against the description before anything runs; false with a reason.
bool CheckSettings(const std::vector<Setting>& settings, const FilterDescription& description, std::string* error);
// Writes the settings into the block; warns of values the dialog would not keep.
void ApplySettings(const std::vector<Setting>& settings, const FilterDescription& description, void* block,
                   std::vector<std::string>* warnings);

struct SetupOutcome {
    short result = 1;            // xFilter's: 0 confirmed with OK
    bool dialogOpened = false;   // false: DialogBox could not make the dialog
    bool confirmedByTimeout = false;
};

// Where the dialogs the user works stand: where the filter put them, or each
// centred on the window that owns it, below that window's title.
enum class DialogPlacement { AsMade, OverOwner };

// Runs the setup selector. With confirm, the dialog is moved out of sight and
// answered with OK as soon as it has initialised, as a user clicking OK would;
// otherwise the user works it, placed as asked.
SetupOutcome RunSetup(const FilterLibrary& library, RecordHandle record, bool confirm,
                      DialogPlacement placement = DialogPlacement::AsMade);

// Whether windows can be made at all: false under Wine without an X display.
bool DisplayAvailable();
