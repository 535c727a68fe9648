/*
 * Gives tests a temporary folder of their own and the means to fill it, delete it and see what
 * changed in it. FolderState reads a whole tree into a map from relative path to content, and
 * Changes compares two such maps, one taken before an action and one after.
 */
#include "scratch_folder.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <stdio.h>

#include "text.h"

void WriteBytes(const std::wstring& path, const void* data, size_t size)
{
    FILE* file = _wfopen(path.c_str(), L"wb");
    // A failure here returns only from this function; the caller goes on, with the test marked as
    // failed.
    ASSERT_NE(file, nullptr) << Narrow(path);
    fwrite(data, 1, size, file);
    fclose(file);
}

// True for folders as well as files.
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void RemoveTree(const std::wstring& folder)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            // These two entries must be skipped, or the recursion would go round in the same
            // folder or climb out of it.
            if (name == L"." || name == L"..")
                continue;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(folder + L"\\" + name);
            else
                DeleteFileW((folder + L"\\" + name).c_str());
        } while (FindNextFileW(search, &found));
        // An open search holds on to the folder, so it is closed before the folder is removed.
        FindClose(search);
    }
    // RemoveDirectoryW takes only an empty folder, which is why the contents go first.
    RemoveDirectoryW(folder.c_str());
}

TestFolder::TestFolder()
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    static int serial;
    // The process id keeps test programs running at the same time apart, and the serial separates
    // folders within one of them. Spaces and letters from several scripts make every path below it
    // a test of Unicode handling.
    path = std::wstring(temp) + L"preview test \u00e9\u65e5\u672c\u0416 " + std::to_wstring(GetCurrentProcessId()) +
           L"-" + std::to_wstring(++serial);
    CreateDirectoryW(path.c_str(), nullptr);
}

std::wstring WithFolder(const std::wstring& arg, const TestFolder& folder)
{
    std::wstring out = arg;
    // The search resumes after the inserted path, so a "{dir}" inside that path would not be
    // replaced again.
    for (size_t at = out.find(L"{dir}"); at != std::wstring::npos; at = out.find(L"{dir}", at + folder.path.size()))
        out.replace(at, 5, folder.path);
    return out;
}

FolderFiles FolderState(const std::wstring& folder, const std::wstring& below)
{
    FolderFiles files;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return files;
    do {
        std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        // below carries the path from the outermost folder, so a file a.txt in sub gets the key
        // "sub\a.txt".
        std::wstring relative = below.empty() ? name : below + L"\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // The trailing backslash marks a folder and gives even an empty one an entry.
            files[relative + L"\\"] = "";
            for (auto& inner : FolderState(folder + L"\\" + name, relative))
                files.insert(inner);
        } else {
            FILE* file = _wfopen((folder + L"\\" + name).c_str(), L"rb");
            std::string bytes;
            char chunk[4096];
            size_t got;
            // A file that can't be opened is recorded with empty content.
            while (file && (got = fread(chunk, 1, sizeof chunk, file)) > 0)
                bytes.append(chunk, got);
            if (file)
                fclose(file);
            files[relative] = bytes;
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return files;
}

// One line per difference: "+" for new, "*" for changed content, and then "-" for what is gone.
// Equal states give an empty string.
std::string Changes(const FolderFiles& before, const FolderFiles& after)
{
    std::string changes;
    for (auto& entry : after) {
        auto old = before.find(entry.first);
        if (old == before.end())
            changes += "+ " + Narrow(entry.first) + "\n";
        else if (old->second != entry.second)
            changes += "* " + Narrow(entry.first) + "\n";
    }
    for (auto& entry : before)
        if (!after.count(entry.first))
            changes += "- " + Narrow(entry.first) + "\n";
    return changes;
}
