// The simulator's listener under many connections, over real sockets: many
// clients connecting at once are all taken in (none dropped by the kernel for
// want of room in the listen queue), and connections that stay idle, or stop
// halfway through their request, do not hold up a request that comes after
// them.
//
// Where the test may (as root), it runs in a network namespace of its own with
// only loopback up, so that the kernel's TCP counters count its connections
// alone; elsewhere it checks what the clients see.
#include "tests/sim/SimRequests.h"
#include "tests/support/SimServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace simtest;

namespace {

constexpr int Clients = 50;
constexpr int LoginsPerClient = 200;
constexpr int IdleConnections = 200;
constexpr int SlowConnections = 20;  // each stops halfway through its request
// How long a login may wait for its answer while others hold connections open.
constexpr auto LoginBound = std::chrono::seconds(1);

// Moves the calling thread (the test's, which starts the simulator and the
// clients) into a network namespace of its own and brings its loopback up.
// False where making a namespace is not allowed; the test then runs in the
// namespace it was given.
bool EnterPrivateLoopback()
{
    static const bool entered = [] {
        if (::unshare(CLONE_NEWNET) != 0)
            return false;
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq ifr{};
        std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
        const bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0 &&
                        (ifr.ifr_flags |= IFF_UP, ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0);
        if (fd >= 0)
            ::close(fd);
        if (!up)
            throw std::runtime_error("cannot bring up loopback in the new network namespace");
        return true;
    }();
    return entered;
}

// A counter of the kernel's TCP extension statistics in this thread's network
// namespace (ListenOverflows: connections dropped because the listen queue was
// full); -1 when it cannot be read.
long TcpExtCounter(const std::string& name)
{
    std::ifstream netstat("/proc/thread-self/net/netstat");
    std::string names;
    std::string values;
    while (std::getline(netstat, names) && std::getline(netstat, values)) {
        if (names.rfind("TcpExt:", 0) != 0)
            continue;
        std::istringstream n(names);
        std::istringstream v(values);
        std::string key;
        std::string value;
        while (n >> key && v >> value)
            if (key == name)
                return std::stol(value);
    }
    return -1;
}

// A TCP connection to 127.0.0.1:port that sends the start of a request, or
// nothing, and then nothing more.
struct IdleConnection {
    int fd = -1;
    explicit IdleConnection(int port, const std::string& start = "")
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd >= 0 && (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
                        ::send(fd, start.data(), start.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(start.size()))) {
            ::close(fd);
            fd = -1;
        }
    }
    ~IdleConnection()
    {
        if (fd >= 0)
            ::close(fd);
    }
    IdleConnection(const IdleConnection&) = delete;
    IdleConnection& operator=(const IdleConnection&) = delete;
};

bool LoginAccepted(const SimHttpReply& r)
{
    return r.status == 200 && r.body.find("<a:ReturnStatus>Success</a:ReturnStatus>") != std::string::npos;
}

class SimConnections : public ::testing::Test {
protected:
    void SetUp() override
    {
        privateNamespace_ = EnterPrivateLoopback();
        if (!privateNamespace_)
            std::printf("no private network namespace here: checking what the clients see only\n");
    }

    bool privateNamespace_ = false;
};

TEST_F(SimConnections, ManyClientsConnectingAtOnceAreAllAnswered)
{
    TempDir dir("simconnections");
    SimServer sim({}, (dir.path() / "authority.log").string());
    const long overflowsBefore = privateNamespace_ ? TcpExtCounter("ListenOverflows") : -1;

    const std::string id = SimDemo::Signing.Id;
    const std::string login = ValidateLogin(id, SimDemo::Signing.ChallengeCode, SecureCode(id));
    std::atomic<int> answered{0};
    std::mutex problemsMutex;
    std::vector<std::string> problems;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> clients;
    for (int c = 0; c < Clients; ++c) {
        clients.emplace_back([&] {
            for (int i = 0; i < LoginsPerClient; ++i) {
                const SimHttpReply r = sim.soap("ValidateLogin", login);
                if (LoginAccepted(r)) {
                    ++answered;
                    continue;
                }
                const std::lock_guard<std::mutex> lock(problemsMutex);
                if (problems.size() < 5)
                    problems.push_back(r.status == 0 ? "no answer (connection refused, reset or timed out)"
                                                     : r.headers + "\n" + r.body.substr(0, 300));
            }
        });
    }
    for (std::thread& t : clients)
        t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d logins from %d clients answered in %.1f s\n", answered.load(), Clients, seconds);

    std::string some;
    for (const std::string& p : problems)
        some += "\n  " + p;
    EXPECT_EQ(answered.load(), Clients * LoginsPerClient) << "some:" << some;
    EXPECT_EQ(sim.state().count(id, "logins"), Clients * LoginsPerClient);
    if (privateNamespace_) {
        const long overflows = TcpExtCounter("ListenOverflows");
        ASSERT_GE(overflowsBefore, 0);
        EXPECT_EQ(overflows - overflowsBefore, 0)
            << "connections dropped because the simulator's listen queue was full";
    }
    const int status = sim.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}

TEST_F(SimConnections, ALoginIsAnsweredWhileManyConnectionsStayIdleOrStall)
{
    TempDir dir("simconnections");
    SimServer sim({}, (dir.path() / "authority.log").string());

    std::vector<std::unique_ptr<IdleConnection>> idle;
    for (int i = 0; i < IdleConnections + SlowConnections; ++i) {
        const std::string start =
            i >= IdleConnections ? (i % 2 ? "GET /_sim/sta"
                                          : "POST /DownloadCertService/TavrinDWCFService.svc HTTP/1.1\r\n"
                                            "Host: 127.0.0.1\r\nContent-Length: 1000\r\n\r\n<s:Env")
                                 : "";
        idle.push_back(std::make_unique<IdleConnection>(sim.port(), start));
        ASSERT_GE(idle.back()->fd, 0) << "connection " << i << " not made";
    }

    // The login comes after every idle and slow connection was made, so the
    // simulator takes it in after them.
    const std::string id = SimDemo::Signing.Id;
    const auto start = std::chrono::steady_clock::now();
    const SimHttpReply r = sim.soap("ValidateLogin", ValidateLogin(id, SimDemo::Signing.ChallengeCode, SecureCode(id)));
    const auto waited = std::chrono::steady_clock::now() - start;
    std::printf("login answered after %.3f s with %d idle and %d slow connections open\n",
                std::chrono::duration<double>(waited).count(), IdleConnections, SlowConnections);
    EXPECT_TRUE(LoginAccepted(r)) << r.headers << "\n" << r.body;
    EXPECT_LT(waited, LoginBound);

    idle.clear();
    // The simulator makes its test CA's key in the background and waits for
    // it before it ends; that wait belongs here, not in the grace given to stop.
    EXPECT_NE(sim.caPem().find("BEGIN CERTIFICATE"), std::string::npos);
    const int status = sim.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}

}  // namespace
