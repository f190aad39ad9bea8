#pragma once
// Small helpers shared by the GUI benchmarks: medians, a clock, the run-count
// option and the "figure beside its floor" line.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace bench {

inline double NowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// CPU time of the whole process so far: steadier than the clock on a loaded
// machine.
inline double CpuMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// "--runs N" (the smoke test passes 1); `fallback` otherwise.
inline int RunsOption(int argc, char** argv, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0)
            return std::max(1, std::atoi(argv[i + 1]));
    return fallback;
}

inline double DoubleOption(int argc, char** argv, const char* name, double fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return std::atof(argv[i + 1]);
    return fallback;
}

// One line: what, our figure, the floor's, the ratio and the goal.
inline void PrintRatio(const std::string& what, double ours, double floor, const char* unit, double goal)
{
    const double ratio = floor > 0 ? ours / floor : 0;
    std::printf("%-44s %10.2f %-3s floor %10.2f %-3s ratio %5.2fx  (goal <= %.2fx)%s\n", what.c_str(), ours,
                unit, floor, unit, ratio, goal, ratio > goal ? "  OVER" : "");
    std::fflush(stdout);
}

// The same for a figure that has no goal, printed for comparison only.
inline void PrintRatio(const std::string& what, double ours, double floor, const char* unit)
{
    const double ratio = floor > 0 ? ours / floor : 0;
    std::printf("%-44s %10.2f %-3s floor %10.2f %-3s ratio %5.2fx  (no goal)\n", what.c_str(), ours, unit, floor,
                unit, ratio);
    std::fflush(stdout);
}

}  // namespace bench
