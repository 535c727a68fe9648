// Folders and files for the tests that run the preview whole: a fresh folder
// per test, by wide path (its name is not ASCII), and what a folder holds
// before and after a run, compared file by file.
#pragma once

#include <map>
#include <string>

void WriteBytes(const std::wstring& path, const void* data, size_t size);
bool Exists(const std::wstring& path);
void RemoveTree(const std::wstring& folder);

// A fresh folder whose name has a space and characters outside any ANSI code page.
struct TestFolder {
    std::wstring path;
    TestFolder();
    ~TestFolder() { RemoveTree(path); }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;
    std::wstring operator/(const std::wstring& name) const { return path + L"\\" + name; }
};

// arg with every "{dir}" replaced by the folder's path.
std::wstring WithFolder(const std::wstring& arg, const TestFolder& folder);

// Every file below folder, by relative path, with its bytes; a folder as its path and "\".
using FolderFiles = std::map<std::wstring, std::string>;
FolderFiles FolderState(const std::wstring& folder, const std::wstring& below = L"");
// What changed from before to after, one path per line: "+ added", "- removed", "* changed".
std::string Changes(const FolderFiles& before, const FolderFiles& after);
