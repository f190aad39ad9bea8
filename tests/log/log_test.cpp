/*
 * Tests of the log writer. Each test switches the working directory into its own temporary folder,
 * so the relative log file lands there. It captures standard output and then reads the file back
 * line by line. The tests show that stdout gets the expanded text, with an "ERR - " or "WARN - "
 * prefix where one applies, while the file gets a time stamp followed by the format as given.
 * Warnings never reach the file.
 */
#include "log/Log.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Runs each test inside a fresh directory, since the log path is relative.
class LogWriter : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The old directory is kept so TearDown can switch back; otherwise later tests in the
        // process would go on working inside this test's folder.
        old_ = fs::current_path();
        fs::current_path(dir_.path());
    }
    void TearDown() override { fs::current_path(old_); }

    // If the file does not exist the stream fails, the loop never runs, and the result is empty.
    static std::vector<std::string> FileLines()
    {
        std::ifstream in("Log/Quillet.txt");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    TempDir dir_{"log"};
    fs::path old_;
};

// The stamp is always 20 characters: "YYYY-MM-DD." is 11, "HH:MM:SS" is 8, plus the comma. That is
// why the tests take substr(20) to get the message.
const std::regex kStamp(R"(\d{4}-\d{2}-\d{2}\.\d{2}:\d{2}:\d{2},)");

TEST_F(LogWriter, FirstLineCreatesFolderAndFileWithFormatUnexpanded)
{
    ASSERT_FALSE(fs::exists("Log"));
    testing::internal::CaptureStdout();
    LogInfo("count %d", 5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "count 5");

    auto lines = FileLines();
    ASSERT_EQ(lines.size(), 1u);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(lines[0], m, kStamp));
    EXPECT_EQ(m.position(0), 0);
    EXPECT_EQ(lines[0].substr(m.length(0)), "count %d");
}

TEST_F(LogWriter, ErrorKeepsTrailingNewlineAndPrefixesOnlyStdout)
{
    testing::internal::CaptureStdout();
    LogError("Token login failed\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERR - Token login failed\n");
    auto lines = FileLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_search(lines[0], kStamp));
    EXPECT_EQ(lines[0].substr(20), "Token login failed");
    // The message's own newline is kept in the file ahead of the writer's line end, so getline
    // sees an empty second line.
    EXPECT_EQ(lines[1], "");
}

TEST_F(LogWriter, WarnOnlyPrints)
{
    testing::internal::CaptureStdout();
    LogWarn("careful %s", "now");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARN - careful now");
    EXPECT_FALSE(fs::exists("Log/Quillet.txt"));
}

TEST_F(LogWriter, OutsideTextIsNeverAFormat)
{
    testing::internal::CaptureStdout();
    LogInfoText("reply %s%n%x");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "reply %s%n%x");
    auto lines = FileLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(20), "reply %s%n%x");
}

// The window toolkit switches the process to the user's locale; the stamp
// keeps the classic form there too.
TEST_F(LogWriter, StampKeepsTheClassicFormInAnyLocale)
{
    const std::string previous = std::setlocale(LC_TIME, nullptr);
    const char* used = nullptr;
    // setlocale returns null for a locale that is not installed, so the first installed name is
    // used.
    for (const char* name : {"en_US.UTF-8", "en_US.utf8", "de_DE.UTF-8", "fr_FR.UTF-8"})
        if (std::setlocale(LC_TIME, name)) {
            used = name;
            break;
        }
    if (!used)
        GTEST_SKIP() << "no locale besides the classic one is installed";
    testing::internal::CaptureStdout();
    LogInfo("stamped");
    testing::internal::GetCapturedStdout();
    // The locale is restored before any assertion, since a failed ASSERT would return early and
    // leave the changed locale for later tests.
    std::setlocale(LC_TIME, previous.c_str());
    auto lines = FileLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d{4}-\d{2}-\d{2}\.\d{2}:\d{2}:\d{2},stamped)")))
        << used << ": " << lines[0];
}

TEST_F(LogWriter, UnopenableFileIsSilent)
{
    // A folder at the file's path makes opening the file for writing fail.
    fs::create_directories("Log/Quillet.txt");  // a folder where the file should be
    testing::internal::CaptureStdout();
    LogError("still printed");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERR - still printed");
}

TEST_F(LogWriter, LinesStayWholeAcrossThreads)
{
    std::vector<std::thread> threads;
    testing::internal::CaptureStdout();
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            std::string line = "thread " + std::to_string(t) + " " + std::string(200, 'a' + t);
            for (int i = 0; i < 100; ++i)
                LogInfoText(line);
        });
    for (auto& th : threads)
        th.join();
    testing::internal::GetCapturedStdout();
    auto lines = FileLines();
    // Four threads each write 100 lines, giving 400.
    ASSERT_EQ(lines.size(), 400u);
    for (const auto& line : lines) {
        ASSERT_TRUE(std::regex_search(line, kStamp)) << line;
        std::string body = line.substr(20);
        // Thread t fills its line with 'a' + t, so the last character gives back the thread
        // number: 'c' minus 'a' is 2. A line mixed from two writers fails the equality.
        char c = body.back();
        EXPECT_EQ(body, "thread " + std::to_string(c - 'a') + " " + std::string(200, c));
    }
}

}  // namespace
