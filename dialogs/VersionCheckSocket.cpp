#include "dialogs/VersionCheckSocket.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "base/PollUntil.h"
#include "base/SocketApi.h"
#include "base/SocketTransfer.h"
#include "base/SocketsLibrary.h"
#include "dialogs/VersionCheck.h"
#include "dialogs/VersionCheckSocketCalls.h"
#include "log/Log.h"

SocketHandle ConnectTo(const std::string& name, int port)
{
    // CheckVersion starts the sockets library for its own run; a direct
    // HttpGet needs it too (a failed start shows as no socket).
    StartSocketsForProcess();
    SocketHandle socket = NewTcpSocket();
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
    if (!ConnectWithin(socket.get(), address, TheVersionCheckTimeouts().Connect))
        return {};
    return socket;
}

bool SendAll(const SocketHandle& socket, std::string_view bytes)
{
    while (!bytes.empty()) {
        const SocketTransfer sent = SendSome(socket.get(), bytes.data(), bytes.size(), NoSignalSendFlags());
        if (sent.outcome != SocketTransfer::Moved || sent.bytes == 0)
            return false;
        bytes.remove_prefix(sent.bytes);
    }
    return true;
}

long ReceivePiece(const SocketHandle& socket, char* into, std::size_t size,
                  std::chrono::steady_clock::time_point deadline)
{
    // Waits for data until the silence or the whole exchange runs out. A
    // server that closed shows as ready, and the receive then gives 0.
    const auto until = std::min(deadline, std::chrono::steady_clock::now() + TheVersionCheckTimeouts().Receive);
    if (PollUntil(socket.get(), POLLIN, until) <= 0)
        return -1;
    const SocketTransfer got = ReceiveSome(socket.get(), into, size, 0);
    return got.outcome == SocketTransfer::Moved ? static_cast<long>(got.bytes) : -1;
}
