#include "tests/support/TempDir.h"

#include <stdlib.h>

TempDir::TempDir(const std::string& stem)
{
    std::string pattern = (std::filesystem::current_path() / (stem + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::filesystem::filesystem_error("mkdtemp", std::error_code(errno, std::generic_category()));
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}
