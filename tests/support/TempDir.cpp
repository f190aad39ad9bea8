/*
 * Creates a uniquely named directory below the current working directory, and removes it along
 * with everything inside it on destruction, ignoring errors.
 */
#include "tests/support/TempDir.h"

#include <random>
#include <system_error>

TempDir::TempDir(const std::string& stem)
{
    // A name nobody else made: create_directory says whether it was new.
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto candidate = std::filesystem::current_path() / (stem + "-" + std::to_string(random()));
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    // The constructor gives up after 100 candidate names that all already existed.
    throw std::filesystem::filesystem_error("no fresh folder name", std::make_error_code(std::errc::file_exists));
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}
