#pragma once
// The simulator's standard error, taken to a file (SimServer's stderrFile):
// anything but its call log is a fault, a sanitizer report above all.
#include <fstream>
#include <string>

namespace simtest {

// The lines that are not call-log lines ("quillet-authority: ..."), at most
// maxLines of them, one per line; empty when there are none.
inline std::string ForeignLogLines(const std::string& path, int maxLines = 40)
{
    std::ifstream log(path);
    std::string line;
    std::string out;
    int kept = 0;
    while (std::getline(log, line) && kept < maxLines) {
        if (line.rfind("quillet-authority: ", 0) != 0) {
            out += line + "\n";
            ++kept;
        }
    }
    return out;
}

}  // namespace simtest
