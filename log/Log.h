#pragma once
// The log writer. LogInfo and LogError append "<time stamp>,<format string>"
// to "Log//Quillet.txt" below the current directory (the format string is
// written unexpanded) and print the formatted message on standard output;
// LogWarn only prints. Failures to write the file are silent.
//
// Text from outside (service replies, exception texts) must never become a
// format string: pass it to the *Text variants, which write it as it is.
#include <string_view>

// The arguments are formatted by the C++ library's vsnprintf, which on
// mingw-w64 takes the C99 directives (%zu, %lld) rather than those of the
// Microsoft runtime that GCC's "printf" checks there assume.
#ifdef __MINGW32__
#define QUILLET_LOG_FORMAT __attribute__((format(gnu_printf, 1, 2)))
#else
#define QUILLET_LOG_FORMAT __attribute__((format(printf, 1, 2)))
#endif

void LogInfo(const char* format, ...) QUILLET_LOG_FORMAT;
void LogError(const char* format, ...) QUILLET_LOG_FORMAT;
void LogWarn(const char* format, ...) QUILLET_LOG_FORMAT;

void LogInfoText(std::string_view text);
void LogErrorText(std::string_view text);
void LogWarnText(std::string_view text);
