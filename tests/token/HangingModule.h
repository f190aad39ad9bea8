#pragma once
// A copy of the fault-injecting module whose named call never returns
// (FAULTP11_HANG). Each copy is a library of its own to the loader, so a
// stuck copy leaves every other module of the test program usable.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/TempDir.h"

namespace tokentest {

class HangingModule {
public:
    explicit HangingModule(const std::string& call, const std::string& fileName = "libhanging.so")
    {
        std::filesystem::create_directories(dir_.path());
        path_ = dir_.path() / fileName;
        std::filesystem::copy_file(FAULTP11_MODULE, path_);
        ::setenv("FAULTP11_HANG", call.c_str(), 1);
    }
    ~HangingModule() { ::unsetenv("FAULTP11_HANG"); }
    HangingModule(const HangingModule&) = delete;
    HangingModule& operator=(const HangingModule&) = delete;

    // The stuck thread still runs code of the copy: the file stays, only
    // its directory entry is removed with the temporary directory.
    const std::filesystem::path& path() const { return path_; }
    std::string text() const { return path_.string(); }

private:
    TempDir dir_{"hanging"};
    std::filesystem::path path_;
};

}  // namespace tokentest
