/*
 * Turns an unhandled exception into one error line and exit code 1. SetCrashContext and
 * SetCrashCleanup leave the current activity and a cleanup function in two file-wide variables,
 * which ReportCrash reads once InstallCrashReport has registered it.
 */
#include "crash_report.h"

#include <windows.h>

#include "text.h"

static std::string doingNow = "starting";
static void (*cleanupNow)();

static std::string ModuleAt(void* address)
{
    HMODULE module = nullptr;
    wchar_t path[MAX_PATH];
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module) ||
        !GetModuleFileNameW(module, path, MAX_PATH))
        return "unknown code";
    std::string name = Narrow(path);
    // With no separator in the path, npos + 1 is 0 and the whole path is returned.
    return name.substr(name.find_last_of("\\/") + 1);
}

static LONG WINAPI ReportCrash(EXCEPTION_POINTERS* info)
{
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    PrintError(Printf("preview: crashed while %s: exception %#lx at %p in %s", doingNow.c_str(),
                      (unsigned long)record->ExceptionCode, record->ExceptionAddress,
                      ModuleAt(record->ExceptionAddress).c_str()));
    // The line is printed before the cleanup runs, so a second fault there cannot lose it.
    if (cleanupNow)
        cleanupNow();
    ExitProcess(1);
    return EXCEPTION_EXECUTE_HANDLER;
}

void InstallCrashReport() { SetUnhandledExceptionFilter(ReportCrash); }
void SetCrashContext(const std::string& doing) { doingNow = doing; }
void SetCrashCleanup(void (*cleanup)()) { cleanupNow = cleanup; }
