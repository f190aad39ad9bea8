/*
 * Reads the Linux name and release numbers: the numbers from uname's kernel release, and the name
 * from the first os-release file that yields one, /etc before /usr/lib. The parsers work on plain
 * text, so tests can call them directly. QueryOsVersion falls back to uname's system name, then to
 * "Linux", and blanks tildes and line breaks in whatever name it keeps.
 */
#include "platform/OsVersion.h"

#include <sys/utsname.h>

#include <charconv>
#include <fstream>
#include <sstream>

void ParseKernelRelease(const std::string& release, int& major, int& minor)
{
    major = 0;
    minor = 0;
    const char* p = release.data();
    const char* end = p + release.size();
    // from_chars stops at the first non-digit: "6.1.0-18-amd64" gives 6 and leaves
    // ".1.0-18-amd64", whose minor is read as 1.
    auto [afterMajor, majorError] = std::from_chars(p, end, major);
    if (majorError != std::errc()) {
        major = 0;
        return;
    }
    // A release without a dot after the major, like "6" or "6-rc", keeps minor 0.
    if (afterMajor == end || *afterMajor != '.')
        return;
    if (std::from_chars(afterMajor + 1, end, minor).ec != std::errc())
        minor = 0;
}

std::string ParseOsReleaseName(const std::string& osRelease)
{
    std::istringstream lines(osRelease);
    std::string line;
    std::string name;
    while (std::getline(lines, line)) {
        for (const char* key : {"PRETTY_NAME=", "NAME="}) {
            if (line.rfind(key, 0) != 0)
                continue;
            std::string value = line.substr(std::char_traits<char>::length(key));
            // Quotes go only when one kind opens and closes the value: "Debian" in double quotes
            // gives Debian, and a lone quote stays.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            // PRETTY_NAME wins over NAME wherever it stands.
            if (std::string(key) == "PRETTY_NAME=" || name.empty())
                name = value;
            if (std::string(key) == "PRETTY_NAME=")
                return name;
        }
    }
    return name;
}

OsVersion QueryOsVersion()
{
    OsVersion version;
    struct utsname system {};
    const bool haveUname = uname(&system) == 0;
    if (haveUname)
        ParseKernelRelease(system.release, version.Major, version.Minor);

    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream file(path);
        if (!file)
            continue;
        std::stringstream text;
        text << file.rdbuf();
        version.Name = ParseOsReleaseName(text.str());
        if (!version.Name.empty())
            break;
    }
    if (version.Name.empty())
        version.Name = haveUname ? system.sysname : "Linux";
    // The tilde separates the name from the numbers.
    for (char& c : version.Name)
        if (c == '~' || c == '\n' || c == '\r')
            c = ' ';
    return version;
}
