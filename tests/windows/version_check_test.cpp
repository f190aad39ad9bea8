// The version check on Windows: the raw HTTP/1.0 GET over Windows Sockets,
// against a loopback server the test opens itself, and against the
// simulator when QUILLET_SIM_URL gives its base URL.
#include "dialogs/VersionCheck.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "service/ProxySettings.h"
#include "service/ServerProfile.h"
#include "tests/windows/LoopbackServer.h"

namespace {

using namespace std::chrono_literals;

// Each test starts with proxy settings reset and the version file pointed at this fixture's own
// loopback server. Any time-outs a test changes are restored to their defaults in TearDown.
class WindowsVersionCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reset, so that settings left by an earlier test do not carry over into this one.
        TheProxySettings() = {};
        TheServerProfile().VersionFileUrl = server_.baseUrl() + "/Quillet/Latest/V.txt";
    }
    void TearDown() override { TheVersionCheckTimeouts() = VersionCheckTimeouts(); }
    // Builds a raw HTTP reply: a status line with the given code, one header, a blank line and the
    // body. For example, Reply("v") is "HTTP/1.1 200 X\r\nContent-Type: text/plain\r\n\r\nv".
    static std::string Reply(const std::string& body, int status = 200)
    {
        return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: text/plain\r\n\r\n" + body;
    }
    LoopbackServer server_;
};

TEST_F(WindowsVersionCheck, ReadsTheVersionFileOverARawGet)
{
    // Only a 200 whose Versions= list contains 3.1.0 with nothing after it is Listed. A different
    // version, a trailing CRLF or a 404 that mentions 3.1.0 are NotListed. A 503 or a close
    // without any bytes are NoReply.
    const struct {
        std::string reply;
        VersionCheckOutcome outcome;
        std::string result;
    } cases[] = {
        {Reply("Versions=3.0.9 3.1.0"), VersionCheckOutcome::Listed, "3.1.0"},
        {Reply("Versions=3.1.1"), VersionCheckOutcome::NotListed, ""},
        {Reply("Versions=3.0.9 3.1.0\r\n"), VersionCheckOutcome::NotListed, ""},
        {Reply("<html>Not Found 3.1.0</html>", 404), VersionCheckOutcome::NotListed, ""},
        {Reply("Versions=3.1.0", 503), VersionCheckOutcome::NoReply, ""},
        {"", VersionCheckOutcome::NoReply, ""},  // closed without a word
    };
    for (const auto& c : cases) {
        server_.Respond(c.reply);
        EXPECT_EQ(CheckVersionOutcome(), c.outcome) << c.reply;
        // CheckVersion yields the listed version only in the Listed case and an empty string in
        // every other case.
        EXPECT_EQ(CheckVersion(), c.result) << c.reply;
    }
    // The request is HTTP/1.0 with a single Host header holding address and port, and its path is
    // taken from the version file URL.
    EXPECT_EQ(server_.LastRequest(),
              "GET /Quillet/Latest/V.txt HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server_.port()) + "\r\n\r\n");

    // A reply in many pieces is read to the server's close.
    const std::string body(20000, 'x');
    // A 20000-byte body arrives over several reads, so this checks that HttpGet keeps reading to
    // the close and that BodyLength matches the body kept.
    server_.Respond(Reply(body + "=3.1.0"));
    const HttpGetResult got = HttpGet(server_.baseUrl() + "/big.txt");
    EXPECT_TRUE(got.Answered);
    EXPECT_EQ(got.Status, 200);
    EXPECT_TRUE(got.Complete);
    EXPECT_EQ(got.Body, body + "=3.1.0");
    EXPECT_EQ(got.BodyLength, got.Body.size());
}

TEST_F(WindowsVersionCheck, NoServerGivesAnEmptyResultWithinTheTimeOuts)
{
    // A port with no listener gives a refused connect, and an unresolvable name likewise ends in
    // an empty result.
    TheServerProfile().VersionFileUrl = "http://127.0.0.1:" + std::to_string(RefusedLoopbackPort()) + "/V.txt";
    EXPECT_EQ(CheckVersionOutcome(), VersionCheckOutcome::NoReply);
    TheServerProfile().VersionFileUrl = "http://no-such-host.invalid/V.txt";
    EXPECT_EQ(CheckVersion(), "");

    // A server that accepts and then says nothing: the silence time-out ends
    // the wait.
    TheVersionCheckTimeouts().Receive = 300ms;
    // This listener accepts but never replies, so only the 300 ms receive time-out can end the
    // check well within the 10 s bound.
    const LoopbackListener silent(4);
    TheServerProfile().VersionFileUrl = silent.baseUrl() + "/V.txt";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CheckVersionOutcome(), VersionCheckOutcome::NoReply);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

// Skipped unless QUILLET_SIM_URL is set; the simulator's version file, selected with '#', must
// list 3.1.0.
TEST(WindowsVersionCheckAgainstSimulator, ListsThisVersion)
{
    const char* sim = std::getenv("QUILLET_SIM_URL");
    if (!sim || !*sim)
        GTEST_SKIP() << "QUILLET_SIM_URL is not set";
    TheProxySettings() = {};
    TheServerProfile().InternalBaseUrl = sim;
    TheServerProfile().SelectServer('#');
    EXPECT_EQ(CheckVersion(), "3.1.0") << TheServerProfile().VersionFileUrl;
}

}  // namespace
