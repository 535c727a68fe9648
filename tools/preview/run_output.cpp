#include "run_output.h"

#include "crash_report.h"
#include "interruption.h"
#include "text.h"

namespace {

// The handlers the system calls take no context: they find the output here.
RunOutput* installed = nullptr;

struct Held {
    explicit Held(CRITICAL_SECTION* lock) : lock_(lock) { EnterCriticalSection(lock_); }
    ~Held() { LeaveCriticalSection(lock_); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    CRITICAL_SECTION* lock_;
};

}  // namespace

RunOutput::RunOutput() { InitializeCriticalSection(&lock_); }

RunOutput::~RunOutput()
{
    if (installed == this) {
        SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
        SetCrashCleanup(nullptr);
        installed = nullptr;
    }
    DeleteCriticalSection(&lock_);
}

void RunOutput::Install()
{
    installed = this;
    SetCrashCleanup(AbandonInstalled);
    // Ctrl-C stays on even when the parent started this process in a group of its own.
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void RunOutput::Start(FrameSink* sink)
{
    Held held(&lock_);
    sink_ = sink;
}

bool RunOutput::Locked(const std::function<bool()>& call)
{
    Held held(&lock_);
    return call();
}

void RunOutput::Complete()
{
    Held held(&lock_);
    complete_ = true;
}

void RunOutput::Abandon()
{
    Held held(&lock_);
    if (sink_ && !complete_)
        sink_->Abandon();
    sink_ = nullptr;
}

void RunOutput::AbandonInstalled()
{
    if (installed)
        installed->Abandon();
}

// Runs on a thread of its own: the output is removed before the process ends.
BOOL WINAPI RunOutput::OnConsoleEvent(DWORD event)
{
    RunOutput* output = installed;
    if (!output)
        return FALSE;
    EnterCriticalSection(&output->lock_);
    if (output->complete_) {
        LeaveCriticalSection(&output->lock_);
        return TRUE;  // every file is in place; the run ends by itself
    }
    if (output->sink_)
        output->sink_->Abandon();
    output->sink_ = nullptr;
    PrintError(output->kind_ == Kind::Stream ? "preview: interrupted: the frames on standard output are incomplete"
               : output->kind_ == Kind::Ring ? "preview: interrupted: the frames in the output ring are incomplete"
                                             : "preview: interrupted: nothing written");
    ExitProcess(InterruptionExitCode(event));
    return TRUE;
}
