/*
 * Decides whether a folder may take a run's output, and clears away what runs leave behind. Paths
 * are brought to one full, upper-cased form before they are compared. MarkerText writes the list
 * that MarkerFiles reads back, and InspectOutput holds the folder's entries against it, so the
 * first line and the layout of one name per line must stay the same on both sides.
 */
#include "output_folder.h"

#include <windows.h>

#include <stdio.h>

#include "image_files.h"
#include "text.h"

const char kRunMarker[] = ".preview-run";
static const char kMarkerFirstLine[] = "written by preview.exe; every file of the run:";

std::string FullPath(const std::string& path)
{
    std::wstring wide = Widen(path.empty() ? "." : path);
    std::vector<wchar_t> full(32768);
    DWORD length = GetFullPathNameW(wide.c_str(), DWORD(full.size()), full.data(), nullptr);
    // On failure the length is 0, and for a buffer too small it is the size needed; either way the
    // path stays as it was.
    if (length > 0 && length < full.size())
        wide.assign(full.data(), length);
    std::vector<wchar_t> longer(32768);
    // Expands short 8.3 names, so that both spellings of a folder compare equal. It fails for a
    // path that does not exist yet, which then keeps its full form.
    length = GetLongPathNameW(wide.c_str(), longer.data(), DWORD(longer.size()));
    if (length > 0 && length < longer.size())
        wide.assign(longer.data(), length);
    for (wchar_t& c : wide)
        if (c == L'/')
            c = L'\\';
    // Three characters are a drive's root: "C:\" keeps its backslash, since "C:" alone means the
    // current folder on that drive.
    while (wide.size() > 3 && wide.back() == L'\\')
        wide.pop_back();
    return Narrow(wide);
}

static std::wstring Folded(const std::string& path)
{
    std::wstring wide = Widen(FullPath(path));
    if (!wide.empty())
        CharUpperBuffW(&wide[0], DWORD(wide.size()));
    return wide;
}

bool SamePath(const std::string& a, const std::string& b) { return Folded(a) == Folded(b); }

bool PathWithin(const std::string& inner, const std::string& folder)
{
    std::wstring in = Folded(inner), out = Folded(folder);
    if (in == out)
        return true;
    // The separator keeps a sibling out: C:\OUTER begins with C:\OUT but not with C:\OUT\. A root
    // already ends in one.
    if (out.empty() || out.back() != L'\\')
        out += L'\\';
    return in.compare(0, out.size(), out) == 0;
}

std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(Widen(JoinPath(folder, "*")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(Narrow(name));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

static std::vector<std::string> MarkerFiles(const std::string& outDir)
{
    std::vector<std::string> files;
    FILE* file = _wfopen(Widen(JoinPath(outDir, kRunMarker)).c_str(), L"rb");
    if (!file)
        return files;
    char line[1024];
    bool first = true;
    while (fgets(line, sizeof line, file)) {
        std::string text = line;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        // Without the expected first line nothing in the file counts as a name, so no file is
        // taken for an earlier run's on its word.
        if (first && text != kMarkerFirstLine)
            break;
        if (!first && !text.empty())
            files.push_back(text);
        first = false;
    }
    fclose(file);
    if (first)
        files.clear();
    return files;
}

OutputState InspectOutput(const std::string& outDir)
{
    OutputState state;
    DWORD attributes = GetFileAttributesW(Widen(outDir).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return state;
    state.exists = true;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        state.foreign = outDir;
        return state;
    }
    std::vector<std::string> listed = MarkerFiles(outDir);
    // A marker that lists no files still marks the folder.
    bool marked = !listed.empty() || FileExists(JoinPath(outDir, kRunMarker));
    for (const std::string& name : FolderEntries(outDir)) {
        bool ours = marked && (_stricmp(name.c_str(), kRunMarker) == 0);
        for (const std::string& file : listed)
            ours = ours || _stricmp(name.c_str(), file.c_str()) == 0;
        // A subfolder is foreign even under a listed name, because a run writes only plain files.
        if (!ours || (GetFileAttributesW(Widen(JoinPath(outDir, name)).c_str()) & FILE_ATTRIBUTE_DIRECTORY)) {
            state.foreign = JoinPath(outDir, name);
            break;
        }
    }
    if (state.foreign.empty() && marked) {
        state.earlierRun = true;
        // The marker does not list itself, so whoever deletes by this list must remove the marker
        // as well.
        state.earlierFiles = listed;
    }
    return state;
}

void RemoveRunFiles(const std::string& folder)
{
    for (const std::string& name : FolderEntries(folder)) {
        size_t digits = name.find_first_not_of("0123456789");
        // Frame names have at least four digits: 0012.png matches, 012.png stays.
        bool frame = digits >= 4 && (name.compare(digits, std::string::npos, ".png") == 0 ||
                                     name.compare(digits, std::string::npos, ".png.part") == 0);
        if (frame || name == "sheet.png" || name == "sheet.png.part" || name == kRunMarker)
            RemoveFile(JoinPath(folder, name));
    }
    // Windows removes only an empty folder, so one that still holds other files survives.
    RemoveDirectoryW(Widen(folder).c_str());
}

void RemoveOwnFolder(const std::string& folder)
{
    for (const std::string& name : FolderEntries(folder)) {
        std::string path = JoinPath(folder, name);
        // A read-only file could not be deleted, so its attributes are reset first.
        SetFileAttributesW(Widen(path).c_str(), FILE_ATTRIBUTE_NORMAL);
        RemoveFile(path);
    }
    RemoveDirectoryW(Widen(folder).c_str());
}

std::string MarkerText(const std::vector<std::string>& files)
{
    std::string text = std::string(kMarkerFirstLine) + "\n";
    for (const std::string& file : files)
        text += file + "\n";
    return text;
}
