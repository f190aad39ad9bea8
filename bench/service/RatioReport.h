#pragma once
// The main of the service benchmarks: Google Benchmark's usual table, then
// each of our figures beside its floor (measured in the same run) and the
// ratio, so that the comparison holds on a noisy machine.
#include <string>
#include <vector>

struct FigurePair {
    std::string What;   // what the figure is, as printed
    std::string Ours;   // function name of our benchmark
    std::string Floor;  // function name of its floor
};

// The log writer echoes every line on standard output: from this call on,
// standard output goes to /dev/null, and the table and ratios to the
// original standard output.
void QuietStandardOutput();

int RunBenchmarksWithRatios(int argc, char** argv, const std::vector<FigurePair>& pairs);
