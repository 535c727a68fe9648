// How a run that the console stops ends: Ctrl-C and Ctrl-Break are the user's
// and exit 130, as a shell reports SIGINT; the console's closing, logoff and
// shutdown end it from outside and exit 143, as SIGTERM.
#pragma once

#include <windows.h>

int InterruptionExitCode(DWORD consoleEvent);
