/*
 * Turns a Windows error code into the system's own message as UTF-8, with trailing line breaks,
 * spaces and full stops cut off.
 */
#include "platform/WindowsError_win.h"

#include <windows.h>

#include "base/Utf8Text.h"

std::string WindowsErrorText(unsigned long error)
{
    wchar_t* buffer = nullptr;
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length ? std::wstring(buffer, length) : std::wstring();
    ::LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    // If the system has no text for the code, or nothing is left after trimming, code n reads
    // "error n".
    return text.empty() ? "error " + std::to_string(error) : WideToUtf8(text);
}
