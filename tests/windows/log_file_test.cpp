// The log file on Windows: lines end as a text-mode stream ends them here
// (CR LF), and a new file is the user's alone.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstddef>
#include <filesystem>
#include <regex>

#include "log/Log.h"
#include "tests/windows/WindowsFileKit.h"

namespace {

namespace fs = std::filesystem;
using namespace winkit;

// Runs the test in a scratch folder of its own: the log goes below the
// current folder.
class LogFileOnWindows : public testing::Test {
protected:
    void SetUp() override
    {
        previous_ = fs::current_path();
        fs::current_path(folder_.path());
    }
    void TearDown() override { fs::current_path(previous_); }

    fs::path LogFile() const { return folder_.path() / "Log" / "Quillet.txt"; }

private:
    ScratchFolder folder_;
    fs::path previous_;
};

TEST_F(LogFileOnWindows, LinesEndInCrLfAndTheNewFileIsTheUsersAlone)
{
    testing::internal::CaptureStdout();
    LogInfo("first %zu", static_cast<std::size_t>(5));
    LogError("Token login failed\n");
    LogWarn("only printed");
    const std::string printed = testing::internal::GetCapturedStdout();

    const std::string text = ReadBytes(LogFile());
    const std::regex expected(
        "\\d{4}-\\d\\d-\\d\\d\\.\\d\\d:\\d\\d:\\d\\d,first %zu\r\n"
        "\\d{4}-\\d\\d-\\d\\d\\.\\d\\d:\\d\\d:\\d\\d,Token login failed\r\n\r\n");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
    // The formatting on standard output takes the C99 directives.
    EXPECT_NE(printed.find("first 5"), std::string::npos) << printed;
    EXPECT_NE(printed.find("ERR - Token login failed"), std::string::npos) << printed;
    EXPECT_NE(printed.find("WARN - only printed"), std::string::npos) << printed;

    ExpectOwnerOnly(LogFile());
}

TEST_F(LogFileOnWindows, FileMovedAwayOrUnopenableLosesTheLineOnly)
{
    LogInfo("one");
    // The file may be moved away between lines: the next line makes it again.
    fs::rename(LogFile(), LogFile().parent_path() / "old.txt");
    LogInfo("two");
    EXPECT_NE(ReadBytes(LogFile()).find(",two\r\n"), std::string::npos);

    // Held open by someone who shares nothing: the line is lost, silently.
    const HANDLE held = ::CreateFileW(LogFile().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    testing::internal::CaptureStdout();
    LogInfo("three");
    const std::string printed = testing::internal::GetCapturedStdout();
    ::CloseHandle(held);
    EXPECT_NE(printed.find("three"), std::string::npos);
    EXPECT_EQ(ReadBytes(LogFile()).find("three"), std::string::npos);
}

}  // namespace
