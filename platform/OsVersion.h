#pragma once
// The operating system's name and release numbers.
#include <string>

struct OsVersion {
    std::string Name;  // PRETTY_NAME of os-release, else the kernel's name ("Linux")
    int Major = 0;     // kernel release numbers; 0.0 when they cannot be read
    int Minor = 0;
};

OsVersion QueryOsVersion();

// The pieces, for tests: the numbers of a release text such as "6.1.0-18-amd64",
// and the name in an os-release text.
void ParseKernelRelease(const std::string& release, int& major, int& minor);
std::string ParseOsReleaseName(const std::string& osRelease);
