#include "dialogs/VersionCheck.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "session/EnrolmentSession.h"
#include "log/Log.h"
#include "service/ServerProfile.h"

SocketHandle::~SocketHandle()
{
    if (fd_ >= 0)
        ::close(fd_);
}

SocketHandle& SocketHandle::operator=(SocketHandle&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

int SocketHandle::release()
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

VersionCheckTimeouts& TheVersionCheckTimeouts()
{
    static VersionCheckTimeouts timeouts;
    return timeouts;
}

UrlParts SplitUrl(const std::string& url)
{
    std::string rest = url;
    if (rest.rfind("http://", 0) == 0)
        rest.erase(0, 7);
    if (rest.rfind("https://", 0) == 0)
        rest.erase(0, 8);
    UrlParts parts;
    const auto slash = rest.find('/');
    if (!rest.empty() && slash != std::string::npos) {
        parts.Host = rest.substr(0, slash);
        parts.Path = rest.substr(slash);
        parts.FileName = parts.Path.substr(parts.Path.rfind('/') + 1);
    } else {
        parts.Host = rest;
        parts.Path.assign(1, '/');  // (assigning the literal trips a false GCC 12 -Wrestrict)
    }
    return parts;
}

namespace {

// "name:port" -> name and port; anything else is a name on port 80.
void SplitHostPort(const std::string& host, std::string& name, int& port)
{
    name = host;
    port = 80;
    const auto colon = host.rfind(':');
    if (colon == std::string::npos || colon + 1 == host.size())
        return;
    int parsed = 0;
    const char* begin = host.data() + colon + 1;
    const char* end = host.data() + host.size();
    const auto [next, error] = std::from_chars(begin, end, parsed);
    if (error != std::errc() || next != end || parsed <= 0 || parsed > 65535)
        return;
    name = host.substr(0, colon);
    port = parsed;
}

int MillisecondsLeft(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for the event until the deadline. A signal handled meanwhile (a child
// process ending, say) interrupts poll(); the wait goes on for the time left
// rather than ending the check as if the server had not answered.
bool WaitFor(int fd, short event, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        pollfd waiting {fd, event, 0};
        const int ready = ::poll(&waiting, 1, MillisecondsLeft(deadline));
        if (ready >= 0 || errno != EINTR)
            return ready == 1;
    }
}

bool ConnectWithin(int fd, const sockaddr* address, socklen_t length, std::chrono::milliseconds timeout)
{
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    if (::connect(fd, address, length) != 0) {
        if (errno != EINPROGRESS)
            return false;
        if (!WaitFor(fd, POLLOUT, std::chrono::steady_clock::now() + timeout))
            return false;
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
            return false;
    }
    ::fcntl(fd, F_SETFL, flags);
    return true;
}

// Waits for data until the silence or the whole exchange runs out.
bool WaitReadable(int fd, std::chrono::steady_clock::time_point deadline)
{
    return WaitFor(fd, POLLIN, std::min(deadline, std::chrono::steady_clock::now() + TheVersionCheckTimeouts().Receive));
}

bool SendAll(int fd, std::string_view bytes)
{
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// A receive that a signal interrupts before any byte came is made again.
ssize_t Receive(int fd, char* into, std::size_t size)
{
    ssize_t got = 0;
    do
        got = ::recv(fd, into, size, 0);
    while (got < 0 && errno == EINTR);
    return got;
}

}  // namespace

SocketHandle ConnectHost(const std::string& host)
{
    SocketHandle socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) {
        LogInfo(" Invalid socket address...");
        return {};
    }
    std::string name;
    int port = 80;
    SplitHostPort(host, name, port);

    addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    in_addr numeric {};
    if (::inet_pton(AF_INET, name.c_str(), &numeric) == 1)
        hints.ai_flags = AI_NUMERICHOST;  // a dotted address needs no lookup
    addrinfo* found = nullptr;
    if (name.empty() || ::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found) {
        LogInfo("Host address invalid...");
        return {};
    }
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, &freeaddrinfo);
    sockaddr_in address = *reinterpret_cast<const sockaddr_in*>(list->ai_addr);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (!ConnectWithin(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address,
                       TheVersionCheckTimeouts().Connect))
        return {};
    return socket;
}

HttpGetResult HttpGet(const std::string& url)
{
    const UrlParts parts = SplitUrl(url);
    const SocketHandle socket = ConnectHost(parts.Host);
    HttpGetResult result;
    if (!socket)
        return result;

    const std::string request = "GET " + parts.Path + " HTTP/1.0\r\nHost: " + parts.Host + "\r\n\r\n";
    std::printf("Buffer being sent:\n%s", request.c_str());
    std::fflush(stdout);
    if (!SendAll(socket.get(), request))
        return result;

    const auto deadline = std::chrono::steady_clock::now() + TheVersionCheckTimeouts().Whole;
    std::string received;
    char piece[512];
    while (received.size() < MaxVersionReplyBytes && WaitReadable(socket.get(), deadline)) {
        const ssize_t got = Receive(socket.get(), piece, sizeof piece);
        if (got <= 0)
            break;
        received.append(piece, static_cast<std::size_t>(got));
    }
    if (received.empty())
        return result;
    result.Answered = received.rfind("HTTP/", 0) == 0;

    std::size_t headerEnd = received.find("\r\n\r\n");
    if (headerEnd == std::string::npos)
        headerEnd = received.find("\n\r\n\r");
    if (headerEnd == std::string::npos) {
        result.Header = received;  // no end of headers: nothing counts as body
        return result;
    }
    result.Header = received.substr(0, headerEnd + 4);
    result.Body = received.substr(headerEnd + 4);
    result.BodyLength = result.Body.size();
    return result;
}

namespace {

// Pieces of text between separators, empty pieces skipped.
std::vector<std::string> SplitSkippingEmpty(const std::string& text, char separator)
{
    std::vector<std::string> pieces;
    std::size_t at = 0;
    while (at <= text.size()) {
        const auto next = text.find(separator, at);
        const auto end = next == std::string::npos ? text.size() : next;
        if (end > at)
            pieces.push_back(text.substr(at, end - at));
        if (next == std::string::npos)
            break;
        at = next + 1;
    }
    return pieces;
}

}  // namespace

VersionCheckOutcome CheckVersionOutcome()
{
    const std::string& url = TheServerProfile().VersionFileUrl;
    try {
        const HttpGetResult reply = HttpGet(url);
        if (!reply.Answered) {
            LogInfoText("Version could not be checked: no reply from " + url);
            return VersionCheckOutcome::NoReply;
        }
        if (reply.BodyLength == 0)
            return VersionCheckOutcome::NotListed;
        const std::vector<std::string> sections = SplitSkippingEmpty(reply.Body, '=');
        if (sections.empty())
            return VersionCheckOutcome::NotListed;
        for (const std::string& version : SplitSkippingEmpty(sections.back(), ' '))
            if (version == ProgramVersion)
                return VersionCheckOutcome::Listed;
        return VersionCheckOutcome::NotListed;
    } catch (...) {
        LogInfo(" Failed to load url for version checking.. ");
        return VersionCheckOutcome::NoReply;
    }
}

std::string CheckVersion()
{
    return CheckVersionOutcome() == VersionCheckOutcome::Listed ? std::string(ProgramVersion) : std::string();
}
