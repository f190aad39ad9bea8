#include "log/LogFile.h"

#include <windows.h>

#include <limits>
#include <string>

#include "base/OwnerOnlySecurity_win.h"
#include "base/WinHandle_win.h"

namespace {

WinHandle OpenForAppending(SECURITY_ATTRIBUTES* security)
{
    // Append access only: every write lands at the end, whoever else writes.
    // Others may read, write, move or delete the file while it is open.
    return OwnHandle(::CreateFileW(L"Log//Quillet.txt", FILE_READ_DATA | FILE_APPEND_DATA | SYNCHRONIZE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, security,
                                   OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

WinHandle OpenLogFile()
{
    // Lines name what the subscriber does and the token they use: a new file
    // is the user's alone. An existing file keeps the rights it has; the
    // folder gets the usual ones of where it is made.
    OwnerOnlySecurity security;
    if (!security)
        return {};
    WinHandle file = OpenForAppending(security.get());
    if (!file && ::GetLastError() == ERROR_PATH_NOT_FOUND) {
        ::CreateDirectoryW(L"Log", nullptr);
        file = OpenForAppending(security.get());
    }
    return file;
}

// What the C runtime's text-mode stream writes here: every line feed becomes
// a carriage return and a line feed.
std::string WithCrLf(std::string_view line)
{
    std::string out;
    out.reserve(line.size() + 8);
    for (char c : line) {
        if (c == '\n')
            out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

}  // namespace

std::tm LocalTimeOf(std::time_t t)
{
    std::tm local {};
    if (::localtime_s(&local, &t) != 0)
        local = std::tm {};
    return local;
}

void AppendToLogFile(std::string_view line)
{
    const WinHandle file = OpenLogFile();
    if (!file)
        return;
    const std::string text = WithCrLf(line);
    if (text.size() > std::numeric_limits<DWORD>::max())
        return;
    DWORD written = 0;
    ::WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}
