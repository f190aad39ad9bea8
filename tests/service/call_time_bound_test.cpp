// One time bound per call: a server that keeps the line alive by sending a
// byte now and then must not stretch a call past its bound. Bounds and the
// server's pace are scaled down together (SetServiceTimeScaleForTesting):
// at 0.005 a byte every 20 s becomes one every 100 ms, the 60 s bound of a
// call 0.3 s and the 300 s bound of DownloadCertificate 1.5 s.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "session/EnrolmentSession.h"
#include "service/DownloadCalls.h"
#include "service/LoginCalls.h"
#include "service/ServiceProxy.h"
#include "service/ServiceTestSeam.h"
#include "tests/support/LoopbackListener.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Reads each request, then answers one byte per interval (status line and
// headers included, announcing a body far longer than it will ever send)
// until the client hangs up.
class TricklingServer {
public:
    explicit TricklingServer(std::chrono::milliseconds interval) : interval_(interval)
    {
        const LoopbackListener listener = ListenOnLoopback(4);
        listener_ = listener.fd;
        port_ = listener.port();
        thread_ = std::thread([this] { Serve(); });
    }
    ~TricklingServer()
    {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    TricklingServer(const TricklingServer&) = delete;
    TricklingServer& operator=(const TricklingServer&) = delete;

    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int BytesSent() const { return bytesSent_; }

private:
    void Serve()
    {
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\n"
                                   "Content-Length: 100000\r\n\r\n<s:Envelope xmlns:s=\"http://"
                                   "schemas.xmlsoap.org/soap/envelope/\"><s:Body>" +
                                   std::string(2000, ' ');
        while (!stop_) {
            pollfd waiting {listener_, POLLIN, 0};
            if (::poll(&waiting, 1, 20) <= 0)
                continue;
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            char buffer[16384];
            ::recv(connection, buffer, sizeof buffer, 0);  // the request; its content does not matter
            for (std::size_t at = 0; at < answer.size() && !stop_; ++at) {
                if (::send(connection, &answer[at], 1, MSG_NOSIGNAL) != 1)
                    break;  // the client gave up
                ++bytesSent_;
                for (auto slept = 0ms; slept < interval_ && !stop_; slept += 5ms)
                    std::this_thread::sleep_for(5ms);
            }
            ::close(connection);
        }
    }

    std::chrono::milliseconds interval_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_ {false};
    std::atomic<int> bytesSent_ {0};
    std::thread thread_;
};

TEST(CallTimeBound, TricklingServerIsCutOffAtTheBoundOfEachCall)
{
    constexpr double scale = 0.005;
    struct Case {
        const char* call;
        int boundSeconds;
        std::function<bool()> succeeds;
    } cases[] = {
        {"ValidateLogin", TavrinServiceProxy::IoTimeoutSeconds,
         [] { return !CallValidateLogin("1234567", "chal", "", "code").empty(); }},
        {"DownloadCertificate", TavrinServiceProxy::DownloadReceiveTimeoutSeconds,
         [] { return CallDownloadCertificate().has_value(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        TricklingServer server(std::chrono::milliseconds(static_cast<int>(20'000 * scale)));
        ResetSession();
        ResetServiceForTesting();
        PointServerAt(ServerKind::Internal, server.BaseUrl());
        TheServerProfile().SelectServer('#');
        Session().DnDetails.ApplicationID = "1234567";
        Session().CsrText = "MIIBCSR";
        SetServiceTimeScaleForTesting(scale);

        const auto started = Clock::now();
        EXPECT_FALSE(c.succeeds());
        const auto took = Clock::now() - started;
        const auto bound = std::chrono::duration_cast<Clock::duration>(c.boundSeconds * scale * 1s);
        // The server kept sending all along, and the call waited its whole
        // bound (the download its longer one), but not one wait more.
        EXPECT_GE(server.BytesSent(), 2);
        EXPECT_GE(took, bound * 9 / 10);
        EXPECT_LT(took, bound + 300ms);
    }
    ResetServiceForTesting();
}

}  // namespace
