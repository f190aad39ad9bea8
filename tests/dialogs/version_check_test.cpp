// The version check against real sockets on 127.0.0.1.
#include "dialogs/VersionCheck.h"

#include <gtest/gtest.h>

#include "service/ServerProfile.h"
#include "tests/service/LoopbackResponder.h"
#include "tests/support/RefusedPort.h"
#include "tests/support/SignalStorm.h"

namespace {

TEST(VersionCheck, SplitUrl)
{
    const struct {
        const char* url;
        const char* host;
        const char* path;
        const char* file;
    } cases[] = {
        {"http://host.example/Quillet/Latest/AB.txt", "host.example", "/Quillet/Latest/AB.txt", "AB.txt"},
        {"https://host.example/v.txt", "host.example", "/v.txt", "v.txt"},
        {"http://https://host.example/v.txt", "host.example", "/v.txt", "v.txt"},
        {"http://host.example", "host.example", "/", ""},
        {"http://127.0.0.1:8080/dir/", "127.0.0.1:8080", "/dir/", ""},
        {"HTTP://host/x", "HTTP:", "//host/x", "x"},
        {"", "", "/", ""},
    };
    for (const auto& c : cases) {
        const UrlParts parts = SplitUrl(c.url);
        EXPECT_EQ(parts.Host, c.host) << c.url;
        EXPECT_EQ(parts.Path, c.path) << c.url;
        EXPECT_EQ(parts.FileName, c.file) << c.url;
    }
}

class VersionCheckAgainstServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        TheServerProfile().VersionFileUrl = server_.baseUrl() + "/Quillet/Latest/V.txt";
    }
    static std::string Reply(const std::string& body, int status = 200)
    {
        return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: text/plain\r\n\r\n" + body;
    }
    LoopbackResponder server_;
};

TEST_F(VersionCheckAgainstServer, ListedVersionIsFound)
{
    const struct {
        std::string reply;
        std::string result;
    } cases[] = {
        {Reply("Versions=3.0.9 3.1.0"), "3.1.0"},
        {Reply("Versions=3.1.0 3.0.9\r\n"), "3.1.0"},
        {Reply("a=b==3.0.9  3.1.0="), "3.1.0"},
        {Reply("3.1.0"), "3.1.0"},
        {Reply("Versions=3.1.1"), ""},
        {Reply("Versions=3.0.9 3.1.0\r\n"), ""},  // the line end sticks to the last piece
        {Reply("3.1.0=3.0.9"), ""},               // only the part after the last "=" counts
        {Reply("Versions=3.1.0\t3.0.9"), ""},
        {Reply("<html>Not Found 3.1.0</html>", 404), ""},
        {Reply(""), ""},
        {"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nVersions=3.1.0", ""},  // no end of headers
        {"", ""},  // closed without a word
    };
    for (const auto& c : cases) {
        server_.Respond(c.reply);
        EXPECT_EQ(CheckVersion(), c.result) << c.reply;
    }
    const std::string head = server_.LastRequest().head;
    EXPECT_EQ(head, "GET /Quillet/Latest/V.txt HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server_.port()) +
                        "\r\n");
}

// Only a server that answered can say the version is not listed; no reply at
// all means the version could not be checked.
TEST_F(VersionCheckAgainstServer, OutcomeTellsAnUnlistedVersionFromNoReply)
{
    const struct {
        std::string reply;
        VersionCheckOutcome outcome;
    } cases[] = {
        {Reply("Versions=3.0.9 3.1.0"), VersionCheckOutcome::Listed},
        {Reply("Versions=3.1.1"), VersionCheckOutcome::NotListed},
        {Reply("<html>Not Found</html>", 404), VersionCheckOutcome::NotListed},
        {Reply(""), VersionCheckOutcome::NotListed},
        {"HTTP/1.0 200 OK\r\nVersions=3.1.0", VersionCheckOutcome::NotListed},  // no end of headers
        {"", VersionCheckOutcome::NoReply},                                  // closed without a word
        {"SSH-2.0-OpenSSH_9.2\r\n", VersionCheckOutcome::NoReply},           // not an HTTP server
    };
    for (const auto& c : cases) {
        server_.Respond(c.reply);
        EXPECT_EQ(CheckVersionOutcome(), c.outcome) << c.reply;
    }

    // Refused: a port that was just free.
    const std::string refusingUrl = RefusingLoopbackUrl();
    ASSERT_FALSE(refusingUrl.empty());
    TheServerProfile().VersionFileUrl = refusingUrl + "/V.txt";
    EXPECT_EQ(CheckVersionOutcome(), VersionCheckOutcome::NoReply);
    TheServerProfile().VersionFileUrl = "http://no-such-host.invalid/V.txt";
    EXPECT_EQ(CheckVersionOutcome(), VersionCheckOutcome::NoReply);
}

TEST_F(VersionCheckAgainstServer, HttpGetSplitsHeaderAndBody)
{
    server_.Respond("HTTP/1.0 200 OK\r\nX: y\r\n\r\nbody\r\n\r\nmore");
    const HttpGetResult result = HttpGet("https://127.0.0.1:" + std::to_string(server_.port()));
    EXPECT_EQ(result.Header, "HTTP/1.0 200 OK\r\nX: y\r\n\r\n");
    EXPECT_EQ(result.Body, "body\r\n\r\nmore");
    EXPECT_EQ(result.BodyLength, result.Body.size());
    EXPECT_EQ(server_.LastRequest().head.rfind("GET / HTTP/1.0\r\n", 0), 0u);

    server_.Respond("HTTP/1.0 200 OK\n\r\n\rbody");
    EXPECT_EQ(HttpGet(server_.baseUrl() + "/x").Body, "body");
}

// A signal handled while the check waits (a child process ending, say)
// interrupts poll() and recv(); the check must go on waiting, not take the
// interruption for a server that did not answer.
TEST_F(VersionCheckAgainstServer, SignalsDuringTheWaitDoNotEndTheCheck)
{
    const std::string body = "Versions=3.0.9 3.1.0";
    server_.Respond(Reply(body));
    server_.DelayAnswers(std::chrono::milliseconds(200));  // poll() is interrupted while the server thinks
    server_.CutAnswersAt({5, 20, 40});                        // and between the pieces

    SignalStorm storm;
    const VersionCheckOutcome outcome = CheckVersionOutcome();
    const HttpGetResult result = HttpGet(server_.baseUrl() + "/V.txt");
    const int signals = storm.Stop();

    EXPECT_EQ(outcome, VersionCheckOutcome::Listed);
    EXPECT_EQ(result.Body, body);
    EXPECT_GT(signals, 20);  // the waits were interrupted many times over
}

TEST_F(VersionCheckAgainstServer, UnreachableOrSilentServerGivesEmptyResult)
{
    TheServerProfile().VersionFileUrl = "http://127.0.0.1:1/Quillet/Latest/V.txt";
    EXPECT_EQ(CheckVersion(), "");
    TheServerProfile().VersionFileUrl = "http://no-such-host.invalid/V.txt";
    EXPECT_EQ(CheckVersion(), "");

    // A server that answers part of the headers and then says nothing.
    TheVersionCheckTimeouts().Receive = std::chrono::milliseconds(300);
    TheServerProfile().VersionFileUrl = server_.baseUrl() + "/V.txt";
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    TheServerProfile().VersionFileUrl = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/V.txt";
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(CheckVersionOutcome(), VersionCheckOutcome::NoReply);  // connected (backlog), never answered
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    ::close(listener);
    TheVersionCheckTimeouts() = VersionCheckTimeouts();
}

}  // namespace
