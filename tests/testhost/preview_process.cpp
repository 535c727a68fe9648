/*
 * Starts preview.exe with a chosen command line, environment and input, and gathers its exit code
 * and both output streams. RunPreview makes the pipes, starts the process and gives up its own
 * copies of the child's ends. Then it feeds input, reads errors and runs the caller's callback on
 * threads of their own while it reads output itself. All of them are joined before the result is
 * returned.
 */
#include "preview_process.h"

#include <wchar.h>

#include <algorithm>
#include <thread>

#include "plugin_library.h"
#include "text.h"

// Nothing inside is escaped, so an argument must not contain a quote or end in a backslash.
static std::wstring Quoted(const std::wstring& arg) { return L"\"" + arg + L"\""; }

// Reads until every write end of the pipe is closed, then closes the handle it was given.
static std::string ReadAll(HANDLE pipe)
{
    std::string text;
    std::vector<char> chunk(1 << 16);
    DWORD got;
    while (ReadFile(pipe, chunk.data(), DWORD(chunk.size()), &got, nullptr) && got)
        text.append(chunk.data(), got);
    CloseHandle(pipe);
    return text;
}

static std::vector<wchar_t> EnvironmentBlock(const LaunchWith& launch)
{
    std::vector<wchar_t> block;
    wchar_t* all = GetEnvironmentStringsW();
    for (const wchar_t* entry = all; *entry; entry += wcslen(entry) + 1) {
        bool removed = false;
        // The "=" is part of the comparison, so unsetting PATH leaves PATHEXT alone; case is
        // ignored.
        for (const std::wstring& name : launch.unset)
            removed = removed || _wcsnicmp(entry, (name + L"=").c_str(), name.size() + 1) == 0;
        if (!removed)
            block.insert(block.end(), entry, entry + wcslen(entry) + 1);
    }
    FreeEnvironmentStringsW(all);
    // Entries are appended without replacing, so a variable that already exists should be named in
    // unset as well.
    for (const std::wstring& entry : launch.set)
        block.insert(block.end(), entry.c_str(), entry.c_str() + entry.size() + 1);
    block.push_back(L'\0');
    return block;
}

LaunchWith Feeding(const std::string& input)
{
    LaunchWith launch;
    // Only the address is kept: the string must outlive the run.
    launch.input = &input;
    return launch;
}

PreviewRun RunPreview(const std::vector<std::wstring>& args, const LaunchWith& launch)
{
    std::wstring command = Quoted(Widen(BesideProgram("preview.exe")));
    for (const std::wstring& arg : args)
        command += L" " + Quoted(arg);

    const std::string* input = launch.input;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE outRead, outWrite, errRead, errWrite, inRead = nullptr, inWrite = nullptr;
    CreatePipe(&outRead, &outWrite, &inherit, 1 << 16);
    CreatePipe(&errRead, &errWrite, &inherit, 1 << 16);
    // The pipes are created inheritable at both ends, so this side's ends are taken back out. A
    // child holding its own copy of inWrite would never see its input end.
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    if (input) {
        CreatePipe(&inRead, &inWrite, &inherit, 1 << 16);
        SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input ? inRead : GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    PROCESS_INFORMATION process = {};
    PreviewRun run;
    std::vector<wchar_t> environment = EnvironmentBlock(launch);
    BOOL started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE,
                                  CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(), nullptr,
                                  &startup, &process);
    // The child has its own copies by now. While these stayed open, ReadAll would wait forever for
    // the end of the stream.
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    if (input)
        CloseHandle(inRead);
    if (!started) {
        CloseHandle(outRead);
        CloseHandle(errRead);
        if (input)
            CloseHandle(inWrite);
        run.exitCode = 0xDEAD;
        run.errors = "CreateProcess failed";
        return run;
    }
    // Feeding needs its own thread: a child that fills its output pipe before reading all its
    // input would otherwise block both sides.
    std::thread feeder([&] {
        if (!input)
            return;
        // The program may stop reading early (on an error); then the pipe breaks.
        for (size_t at = 0; at < input->size();) {
            DWORD part = DWORD(std::min<size_t>(input->size() - at, 1 << 20)), written = 0;
            if (!WriteFile(inWrite, input->data() + at, part, &written, nullptr) || !written)
                break;
            at += written;
        }
        // Closing the pipe is what tells the child that its input has ended.
        CloseHandle(inWrite);
    });
    // Read alongside the output, since a child stuck on a full error pipe would never finish its
    // output.
    std::thread errors([&] { run.errors = ReadAll(errRead); });
    std::thread meanwhile([&] {
        if (launch.whileRunning)
            launch.whileRunning(process.dwProcessId);
    });
    run.output = ReadAll(outRead);
    // The threads use run and other locals by reference, so they must end before this function
    // returns.
    errors.join();
    feeder.join();
    meanwhile.join();
    WaitForSingleObject(process.hProcess, 60000);
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return run;
}

std::wstring Filter(const char* fileName) { return Widen(BesideProgram(fileName)); }
