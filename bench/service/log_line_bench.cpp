// One log line (LogInfo: a time-stamped line appended to Log//Quillet.txt,
// the file opened and closed for the line, and the message echoed on
// standard output) beside the same work done bare: a stamp from
// localtime_r and snprintf, open/write/close of the file, write(1).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "log/Log.h"
#include "bench/service/RatioReport.h"

namespace {

constexpr const char* Message = "Fetching DN Details started....";

void BM_LogLine(benchmark::State& state)
{
    for (auto _ : state)
        LogInfo(Message);
}
BENCHMARK(BM_LogLine)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_BareLine(benchmark::State& state)
{
    ::mkdir("Log", 0755);
    const std::size_t messageLength = std::strlen(Message);
    for (auto _ : state) {
        char line[160];
        const std::time_t now = std::time(nullptr);
        std::tm local {};
        localtime_r(&now, &local);
        const int n = std::snprintf(line, sizeof line, "%04d-%02d-%02d.%02d:%02d:%02d,%s\n", local.tm_year + 1900,
                                    local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                                    Message);
        const int fd = ::open("Log//Quillet.txt", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0 || ::write(fd, line, static_cast<std::size_t>(n)) != n ||
            ::write(STDOUT_FILENO, Message, messageLength) < 0) {
            state.SkipWithError("cannot write the line");
            if (fd >= 0)
                ::close(fd);
            break;
        }
        ::close(fd);
    }
}
BENCHMARK(BM_BareLine)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    QuietStandardOutput();
    const int status =
        RunBenchmarksWithRatios(argc, argv, {{"one log line vs bare append", "BM_LogLine", "BM_BareLine"}});
    // The file grows by a line per iteration: leave no trace in the working directory.
    ::unlink("Log/Quillet.txt");
    ::rmdir("Log");
    return status;
}
