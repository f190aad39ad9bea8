#pragma once
// A fresh directory below the test's working directory, removed at the end.
#include <filesystem>
#include <string>

class TempDir {
public:
    explicit TempDir(const std::string& stem = "tmp");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};
