#include "dialogs/VersionCheckSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>

#include "base/PollUntil.h"
#include "dialogs/VersionCheck.h"
#include "log/Log.h"

namespace {

bool ConnectWithin(int fd, const sockaddr* address, socklen_t length, std::chrono::milliseconds timeout)
{
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    if (::connect(fd, address, length) != 0) {
        if (errno != EINPROGRESS)
            return false;
        if (PollUntil(fd, POLLOUT, std::chrono::steady_clock::now() + timeout) <= 0)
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
    return PollUntil(fd, POLLIN, std::min(deadline, std::chrono::steady_clock::now() + TheVersionCheckTimeouts().Receive)) > 0;
}

}  // namespace

SocketHandle ConnectTo(const std::string& name, int port)
{
    SocketHandle socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) {
        LogInfo(" Invalid socket address...");
        return {};
    }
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
    if (port <= 0 || port > 65535)
        return {};  // a proxy port the dialog let through, but no TCP port
    sockaddr_in address = *reinterpret_cast<const sockaddr_in*>(list->ai_addr);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (!ConnectWithin(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address,
                       TheVersionCheckTimeouts().Connect))
        return {};
    return socket;
}

bool SendAll(const SocketHandle& socket, std::string_view bytes)
{
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(socket.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

long ReceivePiece(const SocketHandle& socket, char* into, std::size_t size,
                  std::chrono::steady_clock::time_point deadline)
{
    if (!WaitReadable(socket.get(), deadline))
        return -1;
    // A receive that a signal interrupts before any byte came is made again.
    ssize_t got = 0;
    do
        got = ::recv(socket.get(), into, size, 0);
    while (got < 0 && errno == EINTR);
    return got;
}
