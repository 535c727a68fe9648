// The output folder of a run, handled so that nothing of the user's is ever
// overwritten or removed: frames go into a temporary folder beside it, which
// replaces the output folder only when complete, and only when that folder is
// new, empty, or an earlier run of this tool (told by the marker file it holds,
// which lists every file that run wrote).
#pragma once

#include <string>
#include <vector>

extern const char kRunMarker[];  // the marker's file name

// Full, long form of a path, separators as backslashes, no trailing one.
std::string FullPath(const std::string& path);
bool SamePath(const std::string& a, const std::string& b);
// True when inner is folder itself or lies anywhere below it.
bool PathWithin(const std::string& inner, const std::string& folder);

// What the output folder holds before a run.
struct OutputState {
    bool exists = false;
    bool earlierRun = false;               // holds only what an earlier run wrote
    std::vector<std::string> earlierFiles; // their names, marker first
    std::string foreign;                   // a file or folder this tool did not write; empty when none
};
OutputState InspectOutput(const std::string& outDir);

// Every name in folder (files and folders, not "." and "..").
std::vector<std::string> FolderEntries(const std::string& folder);
// Removes the folder and everything in it; for the run's own folders only.
void RemoveOwnFolder(const std::string& folder);
// The marker's contents for a run that wrote files.
std::string MarkerText(const std::vector<std::string>& files);
// Removes from a folder of an ended run only the kinds of file a run writes
// (frames, their .part files, the sheet, the marker), then the folder if empty.
void RemoveRunFiles(const std::string& folder);
