// A fault inside the filter ends the preview with one line saying where it
// happened, instead of the system's crash dialog, after removing what this
// run has written so far.
#pragma once

#include <string>

void InstallCrashReport();
// What the preview is doing, for the report: "running setup", "rendering frame 12".
void SetCrashContext(const std::string& doing);
void SetCrashCleanup(void (*cleanup)());
