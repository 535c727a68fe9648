// preview.exe run as a user runs it, from this test program: its command
// line, environment and standard input as given, its standard output and error
// read while it runs (frames fill any pipe), its exit code once it has ended.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

struct PreviewRun {
    DWORD exitCode = 0;
    std::string errors;   // stderr
    std::string output;   // stdout
};

// How a run is started: the environment's changes, its standard input, and
// what to do meanwhile (given the process's id), while its pipes are read.
struct LaunchWith {
    std::vector<std::wstring> unset;            // variables removed
    std::vector<std::wstring> set;              // NAME=VALUE added
    std::function<void(DWORD processId)> whileRunning = nullptr;
    const std::string* input = nullptr;         // fed to standard input through a pipe
};

LaunchWith Feeding(const std::string& input);

PreviewRun RunPreview(const std::vector<std::wstring>& args, const LaunchWith& launch = LaunchWith());

// A file beside this test program, such as a filter: "Lindqvar.prm".
std::wstring Filter(const char* fileName);
