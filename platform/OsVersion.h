#pragma once
// The operating system's name and release numbers.
#include <string>

struct OsVersion {
    // Linux: PRETTY_NAME of os-release, else the kernel's name ("Linux").
    // Windows: "Windows " and the release's name (WindowsSystemName).
    std::string Name;
    // Linux: the kernel's release numbers. Windows: the version numbers that
    // compatibility shims do not alter. 0.0 when they cannot be read.
    int Major = 0;
    int Minor = 0;
};

OsVersion QueryOsVersion();

// "Windows " followed by the name of the release with these version numbers
// ("Windows 10" for 10.x, "Windows 7" for 6.1, ...). Numbers the table does
// not know give "Windows Vista", and 5.x and 6.x releases it does not name
// give "Windows " alone.
std::string WindowsSystemName(int major, int minor);

// The pieces, for tests (Linux): the numbers of a release text such as
// "6.1.0-18-amd64", and the name in an os-release text.
void ParseKernelRelease(const std::string& release, int& major, int& minor);
std::string ParseOsReleaseName(const std::string& osRelease);
