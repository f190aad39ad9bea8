#include "log/Log.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>

namespace {

// One lock keeps a line whole when the window and the download worker log at
// the same moment, in the file and on standard output alike.
std::mutex& LogMutex()
{
    static std::mutex m;
    return m;
}

void AppendFileLine(std::string_view message)
{
    ::mkdir("Log", 0755);  // usually exists already; the result does not matter
    std::fstream file("Log//Quillet.txt", std::ios::in | std::ios::out | std::ios::app);
    if (!file.is_open())
        return;
    char stamp[80];
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The classic locale's "%Y-%m-%d.%X", spelt out: the window toolkit
    // switches the process to the user's locale, where %X may read
    // "02:22:05 PM" or use another separator.
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d.%H:%M:%S", &local);
    file << stamp << ',' << message << '\n';
    // closing flushes; a failure only sets the stream state
}

std::string Format(const char* format, std::va_list args)
{
    std::va_list copy;
    va_copy(copy, args);
    int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (size < 0)
        return format;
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
