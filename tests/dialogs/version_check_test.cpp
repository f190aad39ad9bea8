// The version check against real sockets on 127.0.0.1.
#include "dialogs/VersionCheck.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "certreq/Base64.h"
#include "dialogs/ProxyAuthorization.h"
#include "service/ProxySettings.h"
#include "service/ServerProfile.h"
#include "tests/service/LoopbackResponder.h"
#include "tests/support/ForwardingProxy.h"
#include "tests/support/PrivateNetwork.h"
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
        TheProxySettings() = {};
        TheServerProfile().VersionFileUrl = server_.baseUrl() + "/Quillet/Latest/V.txt";
    }
    void TearDown() override
    {
        TheProxySettings() = {};
        TheVersionCheckTimeouts() = VersionCheckTimeouts();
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

// Only the server's whole answer can refuse the version: a server error, a
// proxy's refusal or a reply cut short say nothing about it, whatever their
// body holds. A complete reply without the version, a 404 page included,
// still does.
TEST_F(VersionCheckAgainstServer, BrokenRepliesLeaveTheVersionUnchecked)
{
    using Outcome = VersionCheckOutcome;
    const std::string listed = "Versions=3.0.9 3.1.0";
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n";
    // Exactly as long as the cap, and closed: whole.
    const std::string atCap = head + "\r\n" + std::string(MaxVersionReplyBytes - head.size() - 2 - 6, 'x') + "=3.1.0";
    const std::string overCap = head + "\r\n" + std::string(MaxVersionReplyBytes, 'x') + "=3.1.0";
    const struct {
        const char* what;
        std::string reply;
        Outcome outcome;
    } cases[] = {
        {"listed", LoopbackResponder::Http(listed, 200, "text/plain"), Outcome::Listed},
        {"listed, ended by the close", Reply(listed), Outcome::Listed},
        {"listed, as long as the cap", atCap, Outcome::Listed},
        {"complete, not listing", LoopbackResponder::Http("Versions=3.1.1", 200, "text/plain"), Outcome::NotListed},
        {"404", LoopbackResponder::Http("<html>Not Found</html>", 404, "text/html"), Outcome::NotListed},
        {"500", LoopbackResponder::Http("<html>Internal Server Error</html>", 500, "text/html"), Outcome::NoReply},
        {"503 with a listing body", LoopbackResponder::Http(listed, 503, "text/plain"), Outcome::NoReply},
        {"502 from a gateway", "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n", Outcome::NoReply},
        {"407 from a proxy", "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n",
         Outcome::NoReply},
        {"body shorter than its Content-Length", head + "Content-Length: 40\r\n\r\nVersions=3.1.1", Outcome::NoReply},
        {"listing body shorter than its Content-Length", head + "Content-Length: 40\r\n\r\n" + listed,
         Outcome::NoReply},
        {"Content-Length not a number", head + "Content-Length: 2O\r\n\r\n" + listed, Outcome::NoReply},
        {"Content-Lengths that disagree", head + "Content-Length: 20\r\ncontent-length: 21\r\n\r\n" + listed,
         Outcome::NoReply},
        {"receive limit reached mid-body", overCap, Outcome::NoReply},
        {"receive limit reached before the Content-Length",
         LoopbackResponder::Http(std::string(MaxVersionReplyBytes, 'x') + "=3.1.1", 200, "text/plain"),
         Outcome::NoReply},
        {"cut in the headers", "HTTP/1.0 200 OK\r\nVersions=3.1.1", Outcome::NoReply},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server_.Respond(c.reply);
        EXPECT_EQ(CheckVersionOutcome(), c.outcome);
    }
}

// A server that sends part of a body without a length and then falls silent
// has not ended its reply.
TEST_F(VersionCheckAgainstServer, ReplyThatStallsMidBodyLeavesTheVersionUnchecked)
{
    const LoopbackListener listener = ListenOnLoopback(1);
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread stalling([&] {
        const int client = ::accept(listener.fd, nullptr, nullptr);
        const std::string part = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nVersions=3.1.1";
        (void)!::send(client, part.data(), part.size(), MSG_NOSIGNAL);
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return finished; });
        ::close(client);
    });
    TheVersionCheckTimeouts().Receive = std::chrono::milliseconds(300);
    TheServerProfile().VersionFileUrl = "http://127.0.0.1:" + std::to_string(listener.port()) + "/V.txt";
    EXPECT_EQ(CheckVersionOutcome(), VersionCheckOutcome::NoReply);
    {
        std::lock_guard lock(mutex);
        finished = true;
    }
    done.notify_one();
    stalling.join();
    ::close(listener.fd);
}

TEST(ProxyAuthorization, IsBasicWithTheCredentialsInBase64)
{
    EXPECT_EQ(BasicProxyAuthorization("Aladdin", "open sesame"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    EXPECT_EQ(BasicProxyAuthorization("", ""), "Basic Og==");
    // Longer than one encoding step, with a colon and 8-bit characters.
    const std::string user = "a-rather-long-proxy-user-name-of-the-branch-office";
    const std::string password = "pa:ss w\xF6rd with more than forty-eight characters in it";
    const std::string joined = user + ":" + password;
    EXPECT_EQ(BasicProxyAuthorization(user, SecretText(password)),
              "Basic " + Base64Encode(reinterpret_cast<const unsigned char*>(joined.data()), joined.size()));
}

// Behind a proxy that is the only way out (the server is outside a network
// namespace of the test's own), the check goes through the proxy whenever
// the service calls would, and reads the answer as it reads the server's.
TEST_F(VersionCheckAgainstServer, GoesThroughTheProxyWhenOneIsSet)
{
    const std::string listed = "Versions=3.0.9 3.1.0";
    const std::string refusingUrl = RefusingLoopbackUrl();
    ASSERT_FALSE(refusingUrl.empty());
    const std::string user = "proxyuser";
    const std::string password = "Px:pass w0rd";
    const std::string encoded = BasicProxyAuthorization(user, SecretText(password)).c_str();

    PrivateNetwork inside;
    if (!inside.Entered())
        GTEST_SKIP() << "cannot make a network namespace here (needs root)";
    EXPECT_EQ(CheckVersionOutcome(), VersionCheckOutcome::NoReply);  // no direct way out
    ForwardingProxy open({}, {}, inside.Outside());
    ForwardingProxy guarded(user, password, inside.Outside());

    // What the proxies hand on is recorded as the server got it.
    const std::string serverPath = "/Quillet/Latest/V.txt";
    const struct {
        const char* what;
        const ForwardingProxy& proxy;
        std::string user, password;
        std::string reply;
        VersionCheckOutcome outcome;
        bool refusedByProxy;
    } cases[] = {
        {"no credentials asked", open, "", "", Reply(listed), VersionCheckOutcome::Listed, false},
        {"credentials", guarded, user, password, Reply(listed), VersionCheckOutcome::Listed, false},
        {"not listed", guarded, user, password, Reply("Versions=3.1.1"), VersionCheckOutcome::NotListed, false},
        {"server error", open, "", "", LoopbackResponder::Http("", 503), VersionCheckOutcome::NoReply, false},
        {"no credentials given", guarded, "", "", Reply(listed), VersionCheckOutcome::NoReply, true},
        {"wrong password", guarded, user, "Px:pass w0rd!", Reply(listed), VersionCheckOutcome::NoReply, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server_.Respond(c.reply);
        const std::size_t served = server_.Requests().size();
        const int refused = c.proxy.refusedCount();
        TheProxySettings() = {"127.0.0.1", c.proxy.port(), c.user, c.password};
        ::testing::internal::CaptureStdout();
        const VersionCheckOutcome outcome = CheckVersionOutcome();
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(outcome, c.outcome);
        const std::vector<std::string> lines = c.proxy.requestLines();
        ASSERT_FALSE(lines.empty()) << "the check did not go through the proxy";
        EXPECT_EQ(lines.back(), "GET http://127.0.0.1:" + std::to_string(server_.port()) + serverPath + " HTTP/1.0");
        EXPECT_EQ(out.find("Proxy-Authorization"), std::string::npos) << out;
        EXPECT_EQ(out.find(encoded.substr(6)), std::string::npos) << out;
        EXPECT_EQ(c.proxy.refusedCount(), refused + (c.refusedByProxy ? 1 : 0));
        if (!c.refusedByProxy) {
            ASSERT_EQ(server_.Requests().size(), served + 1);
            EXPECT_EQ(server_.LastRequest().head, "GET " + serverPath + " HTTP/1.0\r\nHost: 127.0.0.1:" +
                                                      std::to_string(server_.port()) + "\r\n");
        }
    }

    // A server the proxy cannot reach: its 502 leaves the version unchecked.
    TheProxySettings() = {"127.0.0.1", open.port(), "", ""};
    TheServerProfile().VersionFileUrl = refusingUrl + "/V.txt";
    EXPECT_EQ(CheckVersionOutcome(), VersionCheckOutcome::NoReply);
    // Port 0: no proxy, so direct again, and there is no direct way out.
    TheServerProfile().VersionFileUrl = server_.baseUrl() + serverPath;
    TheProxySettings() = {"127.0.0.1", 0, "", ""};
    const std::size_t lines = open.requestLines().size();
    EXPECT_EQ(CheckVersionOutcome(), VersionCheckOutcome::NoReply);
    EXPECT_EQ(open.requestLines().size(), lines);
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
