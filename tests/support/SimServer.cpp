/*
 * Starts the simulator with fork and execv, passing --port 0, and takes the port from the first
 * line it writes to a pipe on its standard output. Every later call opens a new loopback TCP
 * connection, sends one HTTP/1.0 request and reads until the simulator closes the connection or 30
 * s pass. State, fault and reset requests are get and post calls on /_sim paths. stop and the
 * destructor send SIGTERM, then reap the child, killing it after the grace period.
 */
#include "tests/support/SimServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

constexpr int StartTimeoutMs = 10000;
constexpr int ExchangeTimeoutMs = 30000;

// Closes the descriptor when it leaves scope, including on the constructor's throw paths. In the
// child, exec or _exit replaces the process before any destructor runs.
struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    ~Fd() { if (fd >= 0) ::close(fd); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// Waits for the child to end; SIGKILL after graceMs. Returns the wait status.
int Reap(pid_t pid, int graceMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        // With WNOHANG, waitpid returns 0 while the child still runs. Any error other than EINTR,
        // such as a child that was already reaped, gives -1.
        if (r == pid || (r < 0 && errno != EINTR))
            return r == pid ? status : -1;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            // After SIGKILL the wait blocks, retrying only when it is interrupted.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int RemainingMs(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Clamping at 0 makes poll return at once; a negative timeout would make it wait forever.
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

std::string SimState::value(const std::string& key) const
{
    auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
}

int SimState::number(const std::string& key) const
{
    // Absent or non-numeric values both give 0, because atoi returns 0 for them.
    return std::atoi(value(key).c_str());
}

int SimState::count(const std::string& applicationId, const std::string& what) const
{
    return number("app." + applicationId + "." + what);
}

SimServer::SimServer(std::vector<std::string> extraArgs, const std::string& stderrFile)
{
    // Port 0 leaves the choice of a free port to the simulator, which reports it in its first
    // line.
    std::vector<std::string> args = {QUILLET_SIM_BINARY, "--port", "0"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char*> argv;
    // argv points into args, which has to stay alive until execv.
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    // O_CLOEXEC keeps the pipe out of the simulator except as its standard output, since dup2
    // clears the flag on the copy.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("SimServer: pipe failed");
    Fd readEnd(pipeFds[0]);
    Fd writeEnd(pipeFds[1]);
    Fd errFile(stderrFile.empty() ? -1
                                  : ::open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!stderrFile.empty() && errFile.fd < 0)
        throw std::runtime_error("SimServer: cannot open " + stderrFile);

    // Taken before fork so the child can tell that the parent died before prctl took effect.
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("SimServer: fork failed");
    if (pid_ == 0) {
        // Only async-signal-safe calls here. The simulator dies with the test.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        if (errFile.fd >= 0)
            ::dup2(errFile.fd, STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(writeEnd.fd);
    // With the parent's write end closed, read returns 0 once the child exits, so a simulator that
    // dies early ends the wait before the deadline.
    writeEnd.fd = -1;

    // Read the "listening on 127.0.0.1:<port>" line.
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(StartTimeoutMs);
    while (out.find('\n') == std::string::npos) {
        pollfd p{readEnd.fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, RemainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        char buf[256];
        // A timeout (ready 0) or a poll error is turned into n = -1 so it takes the same kill path
        // as end of file.
        const ssize_t n = ready > 0 ? ::read(readEnd.fd, buf, sizeof buf) : -1;
        if (n <= 0) {
            ::kill(pid_, SIGKILL);
            Reap(pid_, 1000);
            throw std::runtime_error(ready == 0 ? "SimServer: the simulator did not start within 10 s"
                                                : "SimServer: the simulator ended before listening (" +
                                                      std::string(QUILLET_SIM_BINARY) + ")");
        }
        out.append(buf, static_cast<size_t>(n));
    }
    const std::string prefix = "listening on 127.0.0.1:";
    const auto at = out.find(prefix);
    if (at != std::string::npos)
        port_ = std::atoi(out.c_str() + at + prefix.size());
    if (port_ <= 0) {
        ::kill(pid_, SIGKILL);
        Reap(pid_, 1000);
        throw std::runtime_error("SimServer: unexpected first line: " + out);
    }
}

SimServer::~SimServer()
{
    stop();
}

int SimServer::stop()
{
    if (pid_ <= 0)
        return -1;
    ::kill(pid_, SIGTERM);
    const int status = Reap(pid_, 3000);
    // After the first stop, a second stop or the destructor returns -1 without sending any signal.
    pid_ = -1;
    return status;
}

std::string SimServer::baseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::string SimServer::endpointUrl() const
{
    return baseUrl() + "/DownloadCertService/TavrinDWCFService.svc";
}

SimHttpReply SimServer::exchange(const std::string& request) const
{
    SimHttpReply reply;
    Fd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (sock.fd < 0)
        return reply;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(sock.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return reply;
    size_t sent = 0;
    while (sent < request.size()) {
        // With MSG_NOSIGNAL, a peer that has closed makes send fail instead of raising SIGPIPE in
        // the test program.
        const ssize_t n = ::send(sock.fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return reply;
        sent += static_cast<size_t>(n);
    }
    std::string raw;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ExchangeTimeoutMs);
    // An HTTP/1.0 reply ends when the server closes the connection. At the 30 s deadline, whatever
    // has arrived so far is kept.
    for (;;) {
        pollfd p{sock.fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, RemainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buf[4096];
        const ssize_t n = ::recv(sock.fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        raw.append(buf, static_cast<size_t>(n));
    }
    const auto end = raw.find("\r\n\r\n");
    // A reply without the blank line that ends the headers gives status 0 and empty headers and
    // body.
    if (end == std::string::npos)
        return reply;
    reply.headers = raw.substr(0, end);
    reply.body = raw.substr(end + 4);
    const auto space = reply.headers.find(' ');
    if (space != std::string::npos)
        reply.status = std::atoi(reply.headers.c_str() + space + 1);
    return reply;
}

SimHttpReply SimServer::get(const std::string& path) const
{
    return exchange("GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
}

SimHttpReply SimServer::post(const std::string& path, const std::string& body,
                             const std::vector<std::string>& headers) const
{
    std::string request = "POST " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n";
    for (const auto& h : headers)
        request += h + "\r\n";
    // Extra headers go in exactly as given, and Content-Length always matches the body's size.
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return exchange(request);
}

SimHttpReply SimServer::soap(const std::string& operation, const std::string& envelope) const
{
    return post("/DownloadCertService/TavrinDWCFService.svc", envelope,
                {"Content-Type: text/xml; charset=utf-8",
                 "SOAPAction: \"http://tempuri.org/ITavrinDWCFService/" + operation + "\""});
}

SimState SimServer::state() const
{
    const SimHttpReply r = get("/_sim/state.txt");
    if (r.status != 200)
        throw std::runtime_error("SimServer: state not available");
    SimState s;
    std::istringstream lines(r.body);
    std::string line;
    // Each line is split at its first '=', so a value may itself contain '='. Lines without '='
    // are skipped, and a repeated key keeps its last value.
    while (std::getline(lines, line)) {
        const auto eq = line.find('=');
        if (eq != std::string::npos)
            s.values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return s;
}

std::string SimServer::stateJson() const
{
    return get("/_sim/state").body;
}

std::string SimServer::caPem() const
{
    return get("/_sim/ca.pem").body;
}

void SimServer::fail(const std::string& operation, const std::string& mode, const std::string& extraQuery) const
{
    // For example, fail("Version", "slow", "ms=500") posts an empty body to
    // /_sim/fail?op=Version&mode=slow&ms=500.
    std::string path = "/_sim/fail?op=" + operation + "&mode=" + mode;
    if (!extraQuery.empty())
        path += "&" + extraQuery;
    const SimHttpReply r = post(path, "");
    if (r.status != 200)
        throw std::runtime_error("SimServer: fail(" + operation + ", " + mode + ") refused: " + r.body);
}

void SimServer::reset() const
{
    if (post("/_sim/reset", "").status != 200)
        throw std::runtime_error("SimServer: reset refused");
}
