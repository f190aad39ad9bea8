// The OS text sent with a download, on Windows: "Windows <name>~<major>.<minor>".
#include <gtest/gtest.h>

#include <regex>

#include "platform/OsVersion.h"
#include "service/HostDetails.h"

namespace {

TEST(OsVersionOnWindows, TrueVersionNumbersAndTheirName)
{
    const OsVersion version = QueryOsVersion();
    // ntdll is there: the numbers are the system's, not the "not available" 0.0.
    EXPECT_GT(version.Major, 0);
    EXPECT_EQ(version.Name, WindowsSystemName(version.Major, version.Minor));

    const std::string text = GetHostOsDescription();
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(text, parts, std::regex("Windows ([^~]*)~(\\d+)\\.(\\d+)"))) << text;
    EXPECT_EQ(parts[2].str(), std::to_string(version.Major));
    EXPECT_EQ(parts[3].str(), std::to_string(version.Minor));
}

}  // namespace
