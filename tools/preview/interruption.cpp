/*
 * Sets the two keyboard events apart; any other value gives 143.
 */
#include "interruption.h"

int InterruptionExitCode(DWORD consoleEvent)
{
    return consoleEvent == CTRL_C_EVENT || consoleEvent == CTRL_BREAK_EVENT ? 130 : 143;
}
