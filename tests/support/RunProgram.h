#pragma once
// Running a helper program (softhsm2-util, the administrator's script) from a
// test or a benchmark: no shell, so no argument is ever read as one.
#include <filesystem>
#include <string>
#include <vector>

// Runs a program with arguments; returns its exit status, -1 when it could
// not run. Standard output and error go to outputFile when given, nowhere
// otherwise.
int RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& outputFile = {});
