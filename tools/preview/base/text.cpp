/*
 * Converts between UTF-8 and UTF-16, and sends messages to the standard streams. Output goes
 * through WriteTo, which widens text for a console and passes the UTF-8 bytes on unchanged to a
 * file or pipe.
 */
#include "text.h"

#include <windows.h>

#include <stdio.h>

std::wstring Widen(const std::string& utf8)
{
    // The API rejects a length of 0, so empty text returns early. The first call below only
    // measures; with an explicit length, no terminator is counted or written.
    if (utf8.empty())
        return std::wstring();
    int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring wide(size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), &wide[0], length);
    return wide;
}

std::string Narrow(const std::wstring& wide)
{
    if (wide.empty())
        return std::string();
    int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(size_t(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), &utf8[0], length, nullptr, nullptr);
    return utf8;
}

static bool IsConsole(HANDLE handle)
{
    DWORD mode;
    // Character devices such as NUL also pass the type test; GetConsoleMode succeeds only on a
    // real console.
    return GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode);
}

static void WriteTo(DWORD which, const std::string& text)
{
    HANDLE handle = GetStdHandle(which);
    // A process without a console may have no standard handles; its messages are dropped.
    if (!handle || handle == INVALID_HANDLE_VALUE)
        return;
    DWORD written;
    if (IsConsole(handle)) {
        std::wstring wide = Widen(text);
        WriteConsoleW(handle, wide.data(), DWORD(wide.size()), &written, nullptr);
    } else {
        WriteFile(handle, text.data(), DWORD(text.size()), &written, nullptr);
    }
}

void PrintError(const std::string& line) { WriteTo(STD_ERROR_HANDLE, line + "\n"); }
void PrintOut(const std::string& line) { WriteTo(STD_OUTPUT_HANDLE, line + "\n"); }
void WriteStderr(const std::string& text) { WriteTo(STD_ERROR_HANDLE, text); }
bool StderrIsTerminal() { return IsConsole(GetStdHandle(STD_ERROR_HANDLE)); }


std::string SystemMessage(unsigned long code)
{
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
    // pointer, so LocalFree must release it. IGNORE_INSERTS leaves placeholders such as %1 alone,
    // as no arguments are passed.
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = length ? std::wstring(text, length) : std::wstring();
    if (text)
        LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.'))
        message.pop_back();
    if (message.empty())
        return Printf("Windows error %lu", code);
    return Narrow(message);
}

std::string CountOf(long long count, const char* noun)
{
    // Only 1 is singular, so 0 gives "0 frames"; the noun must form its plural with an s.
    return Printf("%lld %s%s", count, noun, count == 1 ? "" : "s");
}
