#pragma once
// The operating system's half of the log writer: local time and the file.
#include <ctime>
#include <string_view>

// The local time of t (all fields zero when the system cannot tell it).
std::tm LocalTimeOf(std::time_t t);

// Appends one line, "\n" included, to "Log//Quillet.txt" below the current
// folder, creating the folder and the file when they are missing. The file is
// opened, appended to and closed for this line alone, so that the line is in
// the file when the call returns and the file may be moved away at any time.
// The line is written in one piece, so that it lands whole even beside
// another writer. A failure loses the line, silently.
void AppendToLogFile(std::string_view line);
