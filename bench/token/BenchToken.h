#pragma once
// A throwaway SoftHSM2 token for the token benchmarks: a private
// softhsm2.conf and token directory below the working directory,
// SOFTHSM2_CONF pointing at it, and one initialised token. Removed at the
// end.
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/RunProgram.h"

inline constexpr const char* SoftHsmModule = "/usr/lib/softhsm/libsofthsm2.so";

// False (with a line saying why on standard output) when SoftHSM2 or its
// tool is not installed; the benchmark then skips.
bool SoftHsmAvailable();

class BenchToken {
public:
    BenchToken(std::string label = "Bench Token", std::string userPin = "123456", std::string soPin = "12345678");
    ~BenchToken();
    BenchToken(const BenchToken&) = delete;
    BenchToken& operator=(const BenchToken&) = delete;

    const std::filesystem::path& directory() const { return dir_; }
    const std::string& label() const { return label_; }
    const std::string& userPin() const { return userPin_; }

private:
    std::filesystem::path dir_;
    std::string label_, userPin_;
};

