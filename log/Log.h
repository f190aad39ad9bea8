#pragma once
// The log writer. LogInfo and LogError append "<time stamp>,<format string>"
// to "Log//Quillet.txt" below the current directory (the format string is
// written unexpanded) and print the formatted message on standard output;
// LogWarn only prints. Failures to write the file are silent.
//
// Text from outside (service replies, exception texts) must never become a
// format string: pass it to the *Text variants, which write it as it is.
#include <string_view>

void LogInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogWarn(const char* format, ...) __attribute__((format(printf, 1, 2)));

void LogInfoText(std::string_view text);
void LogErrorText(std::string_view text);
void LogWarnText(std::string_view text);
