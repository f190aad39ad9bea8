#include "bench/token/BenchToken.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace fs = std::filesystem;

bool SoftHsmAvailable()
{
    std::error_code ec;
    if (!fs::exists(SoftHsmModule, ec)) {
        std::printf("skipped: SoftHSM2 is not installed (%s)\n", SoftHsmModule);
        return false;
    }
    if (RunProgram({"softhsm2-util", "--version"}) != 0) {
        std::printf("skipped: softhsm2-util is not installed\n");
        return false;
    }
    return true;
}

int RunProgram(const std::vector<std::string>& argv, const fs::path& outputFile)
{
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = outputFile.empty() ? std::string("/dev/null") : outputFile.string();
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

BenchToken::BenchToken(std::string label, std::string userPin, std::string soPin)
    : label_(std::move(label)), userPin_(std::move(userPin))
{
    std::string pattern = (fs::current_path() / "softhsm-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a token directory below " + fs::current_path().string());
    dir_ = pattern;
    fs::create_directories(dir_ / "tokens");
    {
        std::ofstream conf(dir_ / "softhsm2.conf");
        conf << "directories.tokendir = " << (dir_ / "tokens").string() << "\n"
             << "objectstore.backend = file\n"
             << "log.level = ERROR\n"
             << "slots.removable = false\n";
    }
    ::setenv("SOFTHSM2_CONF", (dir_ / "softhsm2.conf").c_str(), 1);
    if (RunProgram({"softhsm2-util", "--init-token", "--free", "--label", label_, "--pin", userPin_, "--so-pin",
                    soPin},
                   dir_ / "softhsm2-util.out") != 0)
        throw std::runtime_error("softhsm2-util --init-token failed");
}

BenchToken::~BenchToken()
{
    std::error_code ec;
    fs::remove_all(dir_, ec);
}
