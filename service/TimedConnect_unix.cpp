/*
 * POSIX forms of the connect calls: getaddrinfo resolves, socket() makes the socket non-blocking
 * and close-on-exec in one call, and connect is followed by at most one poll for writability.
 */
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <string>

#include "base/PollUntil.h"
#include "service/TimedConnectCalls.h"

ResolvedAddresses ResolveForConnect(const char* host, int port)
{
    const std::string service = std::to_string(port);
    const addrinfo hints = ConnectHints<addrinfo>();
    addrinfo* list = nullptr;
    // On failure the list stays null, so there is nothing to free.
    if (const int found = ::getaddrinfo(host, service.c_str(), &hints, &list); found != 0)
        return {{}, {}, ::gai_strerror(found)};
    return TakeAddressList(list, &::freeaddrinfo);
}

SocketHandle OpenConnectSocket(const ConnectAddress& address)
{
    SocketHandle s(::socket(address.Family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, address.Protocol));
    if (s) {
        const int on = 1;
        ::setsockopt(s.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    return s;
}

ConnectOutcome ConnectBefore(NativeSocket socket, const ConnectAddress& address,
                             std::chrono::steady_clock::time_point deadline)
{
    ConnectOutcome outcome;
    if (::connect(socket, address.Address, static_cast<socklen_t>(address.Length)) == 0)
        return outcome;
    outcome.Error = errno;
    // EINTR is handled like EINPROGRESS, leaving the outcome to the wait.
    if (outcome.Error != EINPROGRESS && outcome.Error != EINTR)
        return outcome;
    // A result of 0 is taken as the deadline passing; a negative value or error/hang-up flags
    // count as a failed connect.
    const int ready = PollUntil(socket, POLLOUT, deadline);
    if (ready == 0) {
        outcome.TimedOut = true;
        return outcome;
    }
    // Writable without error flags means connected, so the EINPROGRESS code is reset.
    outcome.Error = 0;
    // Only a failed connect needs the question of why.
    if (ready < 0 || (ready & (POLLERR | POLLHUP))) {
        socklen_t length = sizeof outcome.Error;
        // When SO_ERROR cannot be read or reports 0, ECONNREFUSED is returned so that a failed
        // wait never reads as a connection.
        if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &outcome.Error, &length) != 0 || outcome.Error == 0)
            outcome.Error = ECONNREFUSED;
    }
    return outcome;
}
