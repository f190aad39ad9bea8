#include "fuzz/SimHttpTarget.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <thread>

#include "fuzz/FuzzCheck.h"
#include "fuzz/WellFormedReply.h"
#include "sim/Authority.h"
#include "sim/AuthorityServer.h"

namespace {

constexpr const char* Target = "sim http";
// Far beyond any answer of a working simulator (milliseconds, even at the
// lowest priority beside a build), and still soon enough to stop a campaign
// on one that hangs.
constexpr auto AnswerLimit = std::chrono::seconds(60);

struct RunningServer {
    sim::Authority authority {sim::DemoRecords()};
    sim::AuthorityServer server {authority, "3.1.0 3.0.0"};
    int port = -1;
    std::thread serving;

    RunningServer()
    {
        port = server.Bind(0);
        if (port < 0)
            FuzzBroken(Target, "cannot listen on loopback (harness)");
        serving = std::thread([this] { server.Run(); });
    }
};

RunningServer* g_running = nullptr;

// The server's threads must be gone before the process tears down what they
// use; libFuzzer ends the process with exit(). That includes the authority's
// test CA, whose key is made on a thread of its own: deleting the authority
// waits for it, so OpenSSL is not cleaned up under a key generation.
void StopRunning()
{
    g_running->server.Stop();
    g_running->serving.join();
    delete g_running;
    g_running = nullptr;
}

RunningServer& Running()
{
    if (!g_running) {
        g_running = new RunningServer;  // serves until the process ends (StopRunning)
        std::atexit(StopRunning);
    }
    return *g_running;
}

// The input with %XX sequences decoded and letters in lower case: what the
// server may see once it has decoded a path or parameter.
std::string Decoded(std::string_view input)
{
    std::string out;
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i] == '%' && i + 2 < input.size() && std::isxdigit(static_cast<unsigned char>(input[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(input[i + 2]))) {
            out.push_back(static_cast<char>(std::stoi(std::string(input.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(input[i]);
        }
    }
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Processor time this process has had, in seconds.
double ProcessSeconds()
{
    timespec t {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::string Exchange(int port, std::string_view request);

// What a stop for a missing answer needs to be told apart from a machine too
// busy to run this process: the processor time it had while it waited, and
// whether the server still answers a plain request at once.
void ReportMissingAnswer(int port, double waitedSeconds, double processSeconds)
{
    std::fprintf(stderr, "sim http fuzz: no answer after %.0f s, with %.2f s of processor time for this process\n",
                 waitedSeconds, processSeconds);
    static bool probing = false;
    if (probing)
        return;
    probing = true;
    const auto start = std::chrono::steady_clock::now();
    const std::string answer = Exchange(port, "GET /_sim/state.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    std::fprintf(stderr, "sim http fuzz: a plain request then: %zu bytes in %.1f s\n", answer.size(),
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

// Sends the bytes, ends the sending side and reads until the server closes.
// libFuzzer's own timer raises SIGALRM now and then; a call it interrupts
// is made again rather than taken for a server that stopped answering.
std::string Exchange(int port, std::string_view request)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    int connected = -1;
    if (fd >= 0) {
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        if (connected != 0 && errno == EINTR) {
            // the connection goes on in the background: wait for its outcome
            pollfd writable {fd, POLLOUT, 0};
            int error = 0;
            socklen_t size = sizeof error;
            while (::poll(&writable, 1, -1) < 0 && errno == EINTR) {
            }
            connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0 ? 0 : -1;
        }
    }
    if (connected != 0)
        FuzzBroken(Target, "the simulator does not accept connections any more");
    for (std::size_t sent = 0; sent < request.size();) {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;  // the server closed early: what it answered still counts
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    std::string answer;
    const auto started = std::chrono::steady_clock::now();
    const double processAtStart = ProcessSeconds();
    const auto deadline = started + AnswerLimit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd waiting {fd, POLLIN, 0};
        const int ready = left.count() <= 0 ? 0 : ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready != 1) {
            ReportMissingAnswer(port, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
                                ProcessSeconds() - processAtStart);
            FuzzBroken(Target, "no complete answer within the limit");
        }
        char piece[4096];
        const ssize_t n = ::recv(fd, piece, sizeof piece, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        answer.append(piece, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
}

std::string_view HeaderValue(std::string_view headers, std::string_view name)
{
    for (std::size_t at = 0; at < headers.size();) {
        const std::size_t end = std::min(headers.find("\r\n", at), headers.size());
        const std::string_view line = headers.substr(at, end - at);
        if (line.size() > name.size() && line[name.size()] == ':' &&
            std::equal(name.begin(), name.end(), line.begin(),
                       [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); })) {
            std::string_view value = line.substr(name.size() + 1);
            while (!value.empty() && value.front() == ' ')
                value.remove_prefix(1);
            return value;
        }
        at = end + 2;
    }
    return {};
}

// Every response in the answer: a status line, headers, and a body of the
// announced length whose XML (if it is XML) is well-formed.
void CheckAnswer(std::string_view answer)
{
    while (!answer.empty()) {
        if (answer.substr(0, 9) != "HTTP/1.1 " || answer.size() < 12 ||
            !std::all_of(answer.begin() + 9, answer.begin() + 12, [](char c) { return c >= '0' && c <= '9'; }))
            FuzzBroken(Target, "an answer that is not an HTTP/1.1 response");
        const std::size_t headerEnd = answer.find("\r\n\r\n");
        if (headerEnd == std::string_view::npos)
            FuzzBroken(Target, "a response without the end of its headers");
        const std::string_view headers = answer.substr(0, headerEnd + 2);
        answer.remove_prefix(headerEnd + 4);
        const std::string_view lengthText = HeaderValue(headers, "Content-Length");
        if (lengthText.empty())
            return;  // a body without a length runs to the end (a dropped reply)
        std::size_t length = 0;
        for (char c : lengthText)
            length = length * 10 + static_cast<std::size_t>(c - '0');
        if (length > answer.size())
            return;  // cut short: the server dropped the connection on purpose
        const std::string_view body = answer.substr(0, length);
        answer.remove_prefix(length);
        if (HeaderValue(headers, "Content-Type").substr(0, 8) == "text/xml") {
            std::string why;
            if (!IsWellFormedReply(body, &why)) {
                std::fprintf(stderr, "%s\n", why.c_str());
                FuzzBroken(Target, "an XML reply that is not well-formed");
            }
        }
    }
}

}  // namespace

void RunSimHttpInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string decoded = Decoded(input);
    if (decoded.find("slow") != std::string::npos)
        return;
    RunningServer& running = Running();
    running.authority.Reset();
    CheckAnswer(Exchange(running.port, input));
    // Faults set through the control interface must not outlive this input.
    if (decoded.find("sim") != std::string::npos)
        Exchange(running.port, "POST /_sim/reset HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n");
}
