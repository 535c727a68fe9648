/*
 * Collects a run's frames, contact sheet and marker in a hidden temporary folder, then renames
 * that folder into the output's place. Start must succeed before Write, and Finish ends the run by
 * calling SwapIn. Until the swap succeeds, started_ stays set, and Abandon, also reached through
 * the destructor, deletes the temporary folder and the parents this run made. The output folder is
 * inspected before the run and again just before the swap.
 */
#include "png_folder_sink.h"

#include <windows.h>

#include <stdlib.h>

#include "image_files.h"
#include "output_folder.h"
#include "text.h"

int32_t FrameNumberDigits(int32_t firstNumber, int32_t frames)
{
    // Summed in 64 bits so that a high first number cannot overflow. With firstNumber 9990 and 20
    // frames the last is 10009, so every name gets five digits.
    int64_t last = int64_t(firstNumber) + (frames > 0 ? frames - 1 : 0);
    int32_t digits = int32_t(Printf("%lld", (long long)last).size());
    return digits < 4 ? 4 : digits;
}

PngFolderSink::PngFolderSink(const std::string& outDir, int32_t firstNumber, int32_t width, int32_t height,
                             int32_t frames, int32_t writers, size_t queued)
    : outDir_(outDir), outFull_(FullPath(outDir)), firstNumber_(firstNumber),
      digits_(FrameNumberDigits(firstNumber, frames)), writers_(writers), queued_(queued),
      sheet_(width, height, frames, firstNumber)
{
    // For C:\clips\out and process 1234 this gives C:\clips\.out.preview-1234.tmp. Sharing the
    // parent lets a plain rename put it in place, and the process number keeps concurrent runs
    // apart.
    size_t slash = outFull_.find_last_of('\\');
    temp_ = outFull_.substr(0, slash + 1) + "." + outFull_.substr(slash + 1) +
            Printf(".preview-%lu.tmp", (unsigned long)GetCurrentProcessId());
}

PngFolderSink::~PngFolderSink()
{
    if (started_)
        Abandon();
}

std::string PngFolderSink::FrameName(int32_t n) const
{
    return Printf("%0*lld.png", int(digits_), (long long)firstNumber_ + n);
}

std::string PngFolderSink::SheetPath() const { return JoinPath(outDir_, "sheet.png"); }

// Messages name the files where they will be, not in the temporary folder.
std::string PngFolderSink::Shown(const std::string& error) const
{
    std::string shown = error;
    // Swaps the temporary folder's path for the output's; the extra character skipped is the
    // separator. Messages that do not begin with that path pass unchanged.
    if (shown.compare(0, temp_.size(), temp_) == 0)
        shown = JoinPath(outDir_, shown.substr(temp_.size() + 1));
    return shown;
}

bool PngFolderSink::Check(std::string* error) const
{
    OutputState state = InspectOutput(outDir_);
    if (!state.foreign.empty()) {
        *error = state.foreign == outDir_
                     ? outDir_ + ": is a file, not a folder"
                     : outDir_ + ": holds files this tool did not write (" +
                           state.foreign.substr(state.foreign.find_last_of("\\/") + 1) +
                           "); give a new or empty folder, or one an earlier run of preview.exe wrote";
        return false;
    }
    if (outFull_.size() <= 3) {
        *error = outDir_ + ": a drive's root cannot be the output folder; give a folder in it";
        return false;
    }
    return true;
}

static bool ProcessRunning(DWORD id)
{
    if (id == GetCurrentProcessId())
        return false;  // a folder with this process's number is an earlier, ended one's
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (!process)
        return false;
    DWORD code = 0;
    // An ended process can still be opened while someone holds a handle to it, so the exit code
    // has to be looked at too.
    bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}

// A run killed outright (kill -TERM under Wine ends it before it can act) leaves
// its hidden folder beside the output. The next run into the same output removes
// it, or puts an earlier run moved aside back in its place.
static void SweepEndedRuns(const std::string& parent, const std::string& outName, const std::string& outFull)
{
    std::string stem = "." + outName + ".preview-";
    for (const std::string& name : FolderEntries(parent)) {
        // The name needs at least one character between the stem and the four of its suffix.
        if (name.size() <= stem.size() + 4 || _strnicmp(name.c_str(), stem.c_str(), stem.size()) != 0)
            continue;
        std::string kind = name.substr(name.size() - 4);
        char* end = nullptr;
        unsigned long id = strtoul(name.c_str() + stem.size(), &end, 10);
        // The number must run right up to the suffix, so .out.preview-12x.tmp is passed over, as
        // is a folder whose process still runs.
        if (end != name.c_str() + name.size() - 4 || (kind != ".tmp" && kind != ".old") || ProcessRunning(DWORD(id)))
            continue;
        std::string folder = parent + "\\" + name;
        // An .old folder with no output beside it comes from a run that ended between SwapIn's two
        // renames. Moving it back restores the earlier run.
        if (kind == ".old" && GetFileAttributesW(Widen(outFull).c_str()) == INVALID_FILE_ATTRIBUTES &&
            MoveFileW(Widen(folder).c_str(), Widen(outFull).c_str()))
            continue;
        OutputState state = InspectOutput(folder);
        // A .tmp folder may lack its marker, which is written last, so it is cleared by file kind
        // alone. An .old folder must first prove to hold nothing but an earlier run.
        if (kind == ".tmp" || state.earlierRun)
            RemoveRunFiles(folder);
    }
}

bool PngFolderSink::Start(std::string* error)
{
    std::string parent = outFull_.substr(0, outFull_.find_last_of('\\'));
    // Note each parent that is missing, outermost first, so that Abandon removes only those.
    std::vector<std::string> missing;
    for (std::string folder = parent; folder.size() > 3 && GetFileAttributesW(Widen(folder).c_str()) ==
                                                                INVALID_FILE_ATTRIBUTES;
         folder = folder.substr(0, folder.find_last_of('\\')))
        missing.insert(missing.begin(), folder);
    if (!MakeFolders(parent, error))
        return false;
    madeFolders_ = missing;
    SweepEndedRuns(parent, outFull_.substr(outFull_.find_last_of('\\') + 1), outFull_);
    if (!CreateDirectoryW(Widen(temp_).c_str(), nullptr)) {
        *error = outDir_ + ": cannot write beside it (" + SystemMessage(GetLastError()) + ")";
        Abandon();
        return false;
    }
    SetFileAttributesW(Widen(temp_).c_str(), FILE_ATTRIBUTE_HIDDEN);
    // Set only once this run has made the folder, because Abandon deletes temp_ on the strength of
    // it.
    started_ = true;
    writer_.reset(new FrameWriter(writers_, queued_));
    return true;
}

bool PngFolderSink::Write(int32_t n, Image&& frame, std::string* error)
{
    // The sheet takes its thumbnail first: the frame is moved away to the writer below.
    sheet_.Add(n, frame);
    std::string name = FrameName(n);
    names_.push_back(name);
    if (!writer_->Write(JoinPath(temp_, name), std::move(frame))) {
        // The queue refuses frames after a failed write; Finish fetches the reason of the first
        // failure.
        writer_->Finish(error);
        *error = Shown(*error);
        return false;
    }
    return true;
}

bool PngFolderSink::Finish(std::string* error)
{
    if (!writer_->Finish(error)) {
        *error = Shown(*error);
        return false;
    }
    writer_.reset();
    names_.push_back("sheet.png");
    if (!WritePng(JoinPath(temp_, "sheet.png"), sheet_.Sheet(), error)) {
        *error = Shown(*error);
        return false;
    }
    std::string marker = MarkerText(names_);
    // Written last, when names_ holds every frame and the sheet, so a folder with a marker is a
    // complete one.
    if (!WriteWholeFile(JoinPath(temp_, kRunMarker), marker.data(), marker.size(), error)) {
        *error = Shown(*error);
        return false;
    }
    return SwapIn(error);
}

bool PngFolderSink::SwapIn(std::string* error)
{
    // Rendering may take long, so what Check found could be out of date by now.
    OutputState state = InspectOutput(outDir_);
    if (!state.foreign.empty()) {
        *error = outDir_ + ": files this tool did not write appeared there during the run; nothing replaced";
        return false;
    }
    std::wstring out = Widen(outFull_), temp = Widen(temp_);
    std::string old;
    if (state.earlierRun) {
        // The .tmp ending becomes .old with the same process number, the form SweepEndedRuns looks
        // for.
        old = temp_.substr(0, temp_.size() - 4) + ".old";
        if (!MoveFileW(out.c_str(), Widen(old).c_str())) {
            *error = outDir_ + ": the earlier run there cannot be moved aside (" + SystemMessage(GetLastError()) + ")";
            return false;
        }
    } else if (state.exists && !RemoveDirectoryW(out.c_str())) {
        *error = outDir_ + ": cannot be replaced (" + SystemMessage(GetLastError()) + ")";
        return false;
    }
    if (!MoveFileW(temp.c_str(), out.c_str())) {
        *error = outDir_ + ": cannot be made (" + SystemMessage(GetLastError()) + ")";
        // Undoes the step above: the earlier run moves back, or the empty folder is made again.
        // started_ is still set, so Abandon can clear the temporary folder.
        if (!old.empty())
            MoveFileW(Widen(old).c_str(), out.c_str());
        else if (state.exists)
            CreateDirectoryW(out.c_str(), nullptr);
        return false;
    }
    // The temporary folder is the output now, so the destructor must leave it alone.
    started_ = false;
    // The rename carries the hidden attribute along.
    SetFileAttributesW(out.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!old.empty()) {
        replacedFrames_ = 0;
        for (const std::string& name : state.earlierFiles) {
            RemoveFile(JoinPath(old, name));
            // Counts frames only: 0000.png, 0001.png and sheet.png give 2.
            replacedFrames_ += name != "sheet.png";
        }
        RemoveFile(JoinPath(old, kRunMarker));
        RemoveDirectoryW(Widen(old).c_str());
    }
    return true;
}

void PngFolderSink::Abandon()
{
    // Must come before the deletion, or a writer could still have a file open in the folder.
    writer_.reset();  // stops the writers and waits for the frames in hand
    if (started_)
        RemoveOwnFolder(temp_);
    started_ = false;
    // Innermost first, since a parent can go only once it is empty; one that holds anything else
    // stays.
    for (auto folder = madeFolders_.rbegin(); folder != madeFolders_.rend(); ++folder)
        RemoveDirectoryW(Widen(*folder).c_str());
    madeFolders_.clear();
}
