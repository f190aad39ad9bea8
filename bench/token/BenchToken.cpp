/*
 * Sets up a SoftHSM2 token private to one run: SoftHsmAvailable checks the module file and the
 * tool, the constructor makes the directory, configuration and token, and the destructor removes
 * them.
 */
#include "bench/token/BenchToken.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>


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

BenchToken::BenchToken(std::string label, std::string userPin, std::string soPin)
    : label_(std::move(label)), userPin_(std::move(userPin))
{
    std::string pattern = (fs::current_path() / "softhsm-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer with a unique name and creates the directory, so
    // runs in one working directory do not share a store.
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
    // SOFTHSM2_CONF is set before this so the tool, and the module loaded later in this process,
    // use the private token directory.
    if (RunProgram({"softhsm2-util", "--init-token", "--free", "--label", label_, "--pin", userPin_, "--so-pin",
                    soPin},
                   dir_ / "softhsm2-util.out") != 0)
        throw std::runtime_error("softhsm2-util --init-token failed");
}

BenchToken::~BenchToken()
{
    // The error code keeps the destructor from throwing when removal fails.
    std::error_code ec;
    fs::remove_all(dir_, ec);
}
