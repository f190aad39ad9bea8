#include "bench/service/RatioReport.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ext/stdio_filebuf.h>
#include <iostream>
#include <map>

namespace {

// Seconds per iteration, on the wall clock and in the benchmark thread's CPU.
struct Figure {
    double Wall = -1;
    double Cpu = -1;
};

// Keeps, per benchmark function, the median of its repetitions when there
// are several, else its single run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
            const Figure figure {run.GetAdjustedRealTime() / unit, run.GetAdjustedCPUTime() / unit};
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median")
                    medians_[name] = figure;
            } else {
                single_[name] = figure;
            }
        }
    }

    // The figure of a function (negative times when it did not run).
    Figure Of(const std::string& name) const
    {
        if (auto it = medians_.find(name); it != medians_.end())
            return it->second;
        if (auto it = single_.find(name); it != single_.end())
            return it->second;
        return {};
    }

private:
    std::map<std::string, Figure> medians_;
    std::map<std::string, Figure> single_;
};

// The original standard output once QuietStandardOutput ran.
std::ostream* tableStream = nullptr;

}  // namespace

void QuietStandardOutput()
{
    if (tableStream)
        return;
    std::fflush(stdout);
    const int tableFd = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (tableFd < 0 || null < 0)
        return;
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
    static __gnu_cxx::stdio_filebuf<char> buffer(tableFd, std::ios::out);
    static std::ostream stream(&buffer);
    tableStream = &stream;
}

int RunBenchmarksWithRatios(int argc, char** argv, const std::vector<FigurePair>& pairs)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::ostream& out = tableStream ? *tableStream : std::cout;

    RatioReporter reporter;
    reporter.SetOutputStream(&out);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // The wall clock is what the subscriber waits for; the CPU time of the
    // benchmark thread says the same with less noise on a busy machine (for
    // calls it leaves out the responder thread).
    out << "\nEach figure beside its floor (median per operation, same run)\n";
    char line[320];
    for (const FigurePair& pair : pairs) {
        const Figure ours = reporter.Of(pair.Ours);
        const Figure floor = reporter.Of(pair.Floor);
        if (ours.Wall < 0 || floor.Wall <= 0 || floor.Cpu <= 0) {
            std::snprintf(line, sizeof line, "  %-44s not measured in this run\n", pair.What.c_str());
        } else {
            std::snprintf(line, sizeof line,
                          "  %-44s wall %9.2f us  floor %9.2f us  ratio %5.2fx | cpu %9.2f us  floor %9.2f us  "
                          "ratio %5.2fx\n",
                          pair.What.c_str(), ours.Wall * 1e6, floor.Wall * 1e6, ours.Wall / floor.Wall,
                          ours.Cpu * 1e6, floor.Cpu * 1e6, ours.Cpu / floor.Cpu);
        }
        out << line;
    }
    out.flush();
    return 0;
}
