// preview.exe's command line.
#pragma once

#include <string>
#include <vector>

#include "run_options.h"

// False with a reason; args excludes the program's name.
bool ParseOptions(const std::vector<std::string>& args, PreviewOptions* options, std::string* error);
std::string UsageText();
