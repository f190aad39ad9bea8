#pragma once
// Timing and reporting shared by the token benchmarks: monotonic seconds,
// medians, the round count from the command line, and one printed line per
// figure with its floor and the ratio.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

inline double Seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Processor time of the whole process (all threads), in seconds: on a busy
// machine it shows the work done apart from the waits for a processor.
inline double CpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Elapsed and processor time of one measured piece.
struct Sample {
    double wall = 0;
    double cpu = 0;
};

inline Sample Now()
{
    return {Seconds(), CpuSeconds()};
}

inline Sample operator-(Sample a, Sample b)
{
    return {a.wall - b.wall, a.cpu - b.cpu};
}

inline Sample operator+(Sample a, Sample b)
{
    return {a.wall + b.wall, a.cpu + b.cpu};
}

inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Medians of elapsed and of processor time, each on its own.
inline Sample Median(const std::vector<Sample>& samples)
{
    std::vector<double> wall, cpu;
    for (const Sample& s : samples) {
        wall.push_back(s.wall);
        cpu.push_back(s.cpu);
    }
    return {Median(wall), Median(cpu)};
}

// How far the median of these samples may be off, relative to it: the
// standard error of a median (1.25 standard deviations / sqrt(n)). A ratio
// of two medians is good to about the root of the two squared.
inline double MedianNoise(const std::vector<double>& values)
{
    if (values.size() < 2)
        return 0;
    double mean = 0, squares = 0;
    for (double v : values)
        mean += v;
    mean /= static_cast<double>(values.size());
    for (double v : values)
        squares += (v - mean) * (v - mean);
    const double deviation = std::sqrt(squares / static_cast<double>(values.size() - 1));
    const double median = Median(values);
    return median > 0 ? 1.2533 * deviation / std::sqrt(static_cast<double>(values.size())) / median : 0;
}

inline double RatioNoise(const std::vector<Sample>& quillet, const std::vector<Sample>& floor, bool cpu)
{
    std::vector<double> a, b;
    for (const Sample& s : quillet)
        a.push_back(cpu ? s.cpu : s.wall);
    for (const Sample& s : floor)
        b.push_back(cpu ? s.cpu : s.wall);
    return std::hypot(MedianNoise(a), MedianNoise(b));
}

// "--rounds N" (the smoke run passes 1); fallback otherwise.
inline int RoundsArgument(int argc, char** argv, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--rounds") == 0)
            return std::max(1, std::atoi(argv[i + 1]));
    return fallback;
}

// Where the figures go: standard output as the program was started with.
inline std::FILE*& Report()
{
    static std::FILE* report = stdout;
    return report;
}

// The client's log lines also go to standard output; from here on they go
// to /dev/null (as for a desktop program started from its menu) and the
// figures to Report().
inline void QuietClientOutput()
{
    std::fflush(stdout);
    const int saved = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved < 0 || null < 0)
        return;
    ::dup2(null, 1);
    ::close(null);
    if (std::FILE* report = ::fdopen(saved, "w")) {
        std::setvbuf(report, nullptr, _IOLBF, 0);
        Report() = report;
    }
}

inline void PrintHeader(const char* title, int rounds)
{
    std::fprintf(Report(), "%s (%d alternating round%s, medians; elapsed, then processor time)\n", title, rounds,
                 rounds == 1 ? "" : "s");
    std::fprintf(Report(), "  %-38s %11s %11s %7s | %11s %11s %7s | %s\n", "figure", "Quillet", "floor", "ratio",
                 "Quillet cpu", "floor cpu", "ratio", "goal");
}

inline double Ratio(double quillet, double floor)
{
    return floor > 0 ? quillet / floor : 0.0;
}

inline void PrintFigure(const std::string& what, Sample quillet, Sample floor, const std::string& goal)
{
    std::fprintf(Report(), "  %-38s %8.3f ms %8.3f ms %6.2fx | %8.3f ms %8.3f ms %6.2fx | %s\n", what.c_str(),
                 quillet.wall * 1e3, floor.wall * 1e3, Ratio(quillet.wall, floor.wall), quillet.cpu * 1e3,
                 floor.cpu * 1e3, Ratio(quillet.cpu, floor.cpu), goal.c_str());
}

// The figure from its samples, with how far each ratio may be off at this
// number of rounds.
inline void PrintFigure(const std::string& what, const std::vector<Sample>& quillet, const std::vector<Sample>& floor,
                        const std::string& goal)
{
    char noise[64];
    std::snprintf(noise, sizeof noise, "%s (noise +-%.0f%% / +-%.0f%%)", goal.c_str(),
                  100 * RatioNoise(quillet, floor, false), 100 * RatioNoise(quillet, floor, true));
    PrintFigure(what, Median(quillet), Median(floor), noise);
}
