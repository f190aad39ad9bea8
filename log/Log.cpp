#include "log/Log.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include "log/LogFile.h"

namespace {

// One lock keeps a line whole when the window and the download worker log at
// the same moment, in the file and on standard output alike.
std::mutex& LogMutex()
{
    static std::mutex m;
    return m;
}

// "%Y-%m-%d.%H:%M:%S" of the current local time. The classic locale's
// "%Y-%m-%d.%X", spelt out: the window toolkit switches the process to the
// user's locale, where %X may read "02:22:05 PM" or use another separator.
// Formatted once per second (callers hold the log lock).
std::string_view Stamp()
{
    static std::time_t last = -1;
    static char stamp[80];
    static std::size_t length = 0;
    const std::time_t now = std::time(nullptr);
    if (now != last) {
        const std::tm local = LocalTimeOf(now);
        length = std::strftime(stamp, sizeof stamp, "%Y-%m-%d.%H:%M:%S", &local);
        last = now;
    }
    return {stamp, length};
}

void AppendFileLine(std::string_view message)
{
    const std::string_view stamp = Stamp();
    std::string line;
    line.reserve(stamp.size() + message.size() + 2);
    line.append(stamp).append(1, ',').append(message).append(1, '\n');
    AppendToLogFile(line);
}

std::string Format(const char* format, std::va_list args)
{
    // Most messages fit a small buffer: format once, and again only when not.
    char small[256];
    std::va_list copy;
    va_copy(copy, args);
    const int size = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (size < 0)
        return format;
    if (static_cast<std::size_t>(size) < sizeof small)
        return std::string(small, static_cast<std::size_t>(size));
    std::string out(static_cast<size_t>(size) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<size_t>(size));
    return out;
}

void Print(std::string_view prefix, std::string_view message)
{
    std::fwrite(prefix.data(), 1, prefix.size(), stdout);
    std::fwrite(message.data(), 1, message.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

namespace {

// One line: the file gets the format itself, standard output the formatted text.
void Write(const char* prefix, bool toFile, const char* format, std::va_list args)
{
    std::string text = Format(format, args);
    std::lock_guard lock(LogMutex());
    if (toFile)
        AppendFileLine(format);
    Print(prefix, text);
}

}  // namespace

void LogInfo(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    Write("", true, format, args);
    va_end(args);
}

void LogError(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    Write("ERR - ", true, format, args);
    va_end(args);
}

void LogWarn(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    Write("WARN - ", false, format, args);
    va_end(args);
}

void LogInfoText(std::string_view text)
{
    std::lock_guard lock(LogMutex());
    AppendFileLine(text);
    Print("", text);
}

void LogErrorText(std::string_view text)
{
    std::lock_guard lock(LogMutex());
    AppendFileLine(text);
    Print("ERR - ", text);
}

void LogWarnText(std::string_view text)
{
    std::lock_guard lock(LogMutex());
    Print("WARN - ", text);
}
