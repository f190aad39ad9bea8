// Start-up: from exec to the login window's first painted frame, and the
// peak memory of the whole run, for the program and for a bare Qt window of
// the same size (the floor), offscreen and on a virtual X display (Xvfb,
// started here when installed). Beside them, the bare window with one line of
// text: what showing any text at all costs, which the bare floor leaves out.
// Runs alternate between the programs; the figures are medians.
//   startup_bench [--runs N]
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/gui/Measure.h"

extern char** environ;

namespace {

struct Run {
    double ms = 0;     // exec to "first frame"
    double peakMb = 0; // the child's maximum resident set
};

using Env = std::map<std::string, std::string>;

std::vector<std::string> EnvWith(const Env& overrides)
{
    std::map<std::string, std::string> all;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const auto eq = entry.find('=');
        if (eq != std::string::npos)
            all[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [k, v] : overrides) {
        if (v.empty())
            all.erase(k);
        else
            all[k] = v;
    }
    std::vector<std::string> out;
    for (const auto& [k, v] : all)
        out.push_back(k + "=" + v);
    return out;
}

// Starts `program`, waits for its "first frame" line (30 s at most) and for
// its end. Nothing on failure.
struct Side {
    const char* program;
    const char* option;  // nullptr: none
};
const Side Quillet{QUILLET_PROGRAM, nullptr};
const Side Bare{BARE_WINDOW_PROGRAM, nullptr};
const Side BareWithText{BARE_WINDOW_PROGRAM, "--with-text"};

std::optional<Run> RunOnce(const Side& side, const std::vector<std::string>& env, const std::string& dir)
{
    const std::string program = side.program;
    int out[2];
    if (::pipe(out) != 0)
        return std::nullopt;
    std::vector<char*> envp;
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(side.option), nullptr};

    const double start = bench::NowMs();
    const pid_t pid = ::fork();
    if (pid < 0)
        return std::nullopt;
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        if (::chdir(dir.c_str()) != 0)
            ::_exit(126);
        ::execve(program.c_str(), argv, envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string seen;
    double painted = -1;
    pollfd p{out[0], POLLIN, 0};
    while (painted < 0 && ::poll(&p, 1, 30000) > 0) {
        char buf[256];
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0)
            break;
        seen.append(buf, size_t(n));
        if (seen.find("first frame\n") != std::string::npos)
            painted = bench::NowMs();
    }
    if (painted < 0)
        ::kill(pid, SIGKILL);
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    if (painted < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return Run{painted - start, usage.ru_maxrss / 1024.0};
}

// A virtual X display of our own; stopped when this goes.
class VirtualDisplay {
public:
    VirtualDisplay()
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            const std::string fd = std::to_string(ready[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-dpi", "96",
                     "-nolisten", "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ready[1]);
        std::string number;
        pollfd p{ready[0], POLLIN, 0};
        char c;
        while (::poll(&p, 1, 10000) > 0 && ::read(ready[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(ready[0]);
        if (!number.empty())
            display_ = ":" + number;
    }
    ~VirtualDisplay()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& name() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

bool Compare(const char* where, const Env& env, int runs, const std::string& dir)
{
    const std::vector<std::string> envp = EnvWith(env);
    const Side sides[] = {Quillet, Bare, BareWithText};
    constexpr int count = 3;
    // One unmeasured start each: the libraries come into the page cache.
    for (const Side& side : sides) {
        if (!RunOnce(side, envp, dir)) {
            std::printf("%s: a program did not report its first frame\n", where);
            return false;
        }
    }
    std::vector<double> ms[count], mb[count];
    for (int i = 0; i < runs; ++i) {
        for (int k = 0; k < count; ++k) {
            const int which = (i + k) % count;  // each goes first in turn
            const auto run = RunOnce(sides[which], envp, dir);
            if (!run) {
                std::printf("%s: a program did not report its first frame\n", where);
                return false;
            }
            ms[which].push_back(run->ms);
            mb[which].push_back(run->peakMb);
        }
    }
    bench::PrintRatio(std::string("exec to login window painted, ") + where, bench::Median(ms[0]),
                      bench::Median(ms[1]), "ms", 1.15);
    bench::PrintRatio(std::string("peak memory, ") + where, bench::Median(mb[0]), bench::Median(mb[1]), "MB", 1.10);
    // Not goals: how far one line of text alone moves the floor, and where
    // the program stands beside a window that shows text.
    bench::PrintRatio("  bare window with one line of text", bench::Median(ms[2]),
                      bench::Median(ms[1]), "ms");
    bench::PrintRatio("  bare window with one line of text", bench::Median(mb[2]),
                      bench::Median(mb[1]), "MB");
    bench::PrintRatio("  the program vs the bare window with text", bench::Median(ms[0]), bench::Median(ms[2]), "ms");
    bench::PrintRatio("  the program vs the bare window with text", bench::Median(mb[0]), bench::Median(mb[2]), "MB");
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = bench::RunsOption(argc, argv, 21);
    std::printf("start-up, %d alternating runs each, medians (floor: a bare Qt window of the same size)\n", runs);
    const std::string dir = std::filesystem::temp_directory_path() / ("quillet-startup-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);  // the program's log file lands here

    bool ok = Compare("offscreen", {{"QT_QPA_PLATFORM", "offscreen"}, {"QUILLET_QUIT_AFTER_FIRST_FRAME", "1"}}, runs, dir);
    {
        VirtualDisplay display;
        if (display.name().empty()) {
            std::printf("Xvfb: skipped (Xvfb is not installed or did not start)\n");
        } else {
            ok = Compare("Xvfb", {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", display.name()},
                                  {"QUILLET_QUIT_AFTER_FIRST_FRAME", "1"}},
                         runs, dir) && ok;
        }
    }
    std::filesystem::remove_all(dir);
    return ok ? 0 : 1;
}
