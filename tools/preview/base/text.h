// UTF-8 inside the program, UTF-16 at the Windows API; messages to the console.
#pragma once

#include "../../hostkit/printf_text.h"

#include <string>

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& wide);

// One line to stderr (or stdout), through the console's wide API when it is
// one, as UTF-8 bytes otherwise.
void PrintError(const std::string& line);
void PrintOut(const std::string& line);
// Writes text to stderr as it is, without a line end (for the progress bar).
void WriteStderr(const std::string& text);
bool StderrIsTerminal();

// "1 frame", "40 frames".
std::string CountOf(long long count, const char* noun);

// FormatMessage's text for a Windows error code, without the line end.
std::string SystemMessage(unsigned long code);
