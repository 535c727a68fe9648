// Where the module's data lies under MLT's data folder
// (share/mlt-7/lindqvar-oskeret); the filters it serves are the registry's.
#pragma once

inline constexpr const char* kMltModuleFolder = "lindqvar-oskeret";
