#include "dialogs/VersionCheckSocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>

#include "base/ConnectWait_win.h"
#include "base/PollUntil.h"
#include "base/SocketsLibrary.h"
#include "dialogs/VersionCheck.h"
#include "log/Log.h"

namespace {

bool ConnectWithin(NativeSocket socket, const sockaddr* address, int length, std::chrono::milliseconds timeout)
{
    u_long nonBlocking = 1;
    ::ioctlsocket(socket, FIONBIO, &nonBlocking);
    if (::connect(socket, address, length) != 0) {
        if (::WSAGetLastError() != WSAEWOULDBLOCK)
            return false;
        if (WaitForConnect(socket, std::chrono::steady_clock::now() + timeout).Error != 0)
            return false;
    }
    nonBlocking = 0;
    ::ioctlsocket(socket, FIONBIO, &nonBlocking);
    return true;
}

}  // namespace

SocketHandle ConnectTo(const std::string& name, int port)
{
    // CheckVersion starts the library for its own run; a direct HttpGet
    // needs it too (a failed start shows as no socket).
    StartSocketsForProcess();
    // Not inherited by child processes (as SOCK_CLOEXEC on Unix).
    SocketHandle socket(
        ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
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
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (!ConnectWithin(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address,
                       TheVersionCheckTimeouts().Connect))
        return {};
    return socket;
}

bool SendAll(const SocketHandle& socket, std::string_view bytes)
{
    while (!bytes.empty()) {
        const int piece = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
        const int n = ::send(socket.get(), bytes.data(), piece, 0);
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

long ReceivePiece(const SocketHandle& socket, char* into, std::size_t size,
                  std::chrono::steady_clock::time_point deadline)
{
    // Waits for data until the silence or the whole exchange runs out. A
    // server that closed shows as POLLHUP, and the receive then gives 0.
    const auto until = std::min(deadline, std::chrono::steady_clock::now() + TheVersionCheckTimeouts().Receive);
    if (PollUntil(socket.get(), POLLIN, until) <= 0)
        return -1;
    const int got = ::recv(socket.get(), into, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
    return got < 0 ? -1 : got;
}
