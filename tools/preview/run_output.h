// The run's output while it is under way, between the thread that renders
// into it and whatever may end the run early: a console event (Ctrl-C, the
// console's closing, logoff, shutdown) on a thread of its own, or a fault in
// the filter. Either removes what an unfinished run wrote; a finished run's
// output stays.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "frame_sink.h"

class RunOutput {
public:
    // What an interrupted run tells of its output.
    enum class Kind { Folder, Stream, Ring };

    RunOutput();
    ~RunOutput();
    RunOutput(const RunOutput&) = delete;
    RunOutput& operator=(const RunOutput&) = delete;

    // Makes this the output that the console's events and the crash report
    // clean up; one a process, for as long as it lives.
    void Install();

    void SetKind(Kind kind) { kind_ = kind; }
    // The sink the run writes into from now on.
    void Start(FrameSink* sink);
    // Calls into the sink, with nothing abandoning it meanwhile.
    bool Locked(const std::function<bool()>& call);
    // Every file is in place: nothing removes the output any more.
    void Complete();
    // An unfinished run leaves nothing behind.
    void Abandon();

private:
    static BOOL WINAPI OnConsoleEvent(DWORD event);
    static void AbandonInstalled();

    CRITICAL_SECTION lock_;
    FrameSink* sink_ = nullptr;
    bool complete_ = false;
    Kind kind_ = Kind::Folder;
};
