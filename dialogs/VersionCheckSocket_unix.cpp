/*
 * Gives the version check a close-on-exec IPv4 TCP socket and a connect bounded by a timeout. The
 * connect runs with O_NONBLOCK set, waits on a pending attempt with PollUntil until the deadline,
 * and puts the original file flags back once connected.
 */
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "base/PollUntil.h"
#include "dialogs/VersionCheckSocketCalls.h"

SocketHandle NewTcpSocket()
{
    return SocketHandle(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
}

bool ConnectWithin(NativeSocket fd, const sockaddr_in& address, std::chrono::milliseconds timeout)
{
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS)
            return false;
        if (PollUntil(fd, POLLOUT, std::chrono::steady_clock::now() + timeout) <= 0)
            return false;
        int error = 0;
        socklen_t size = sizeof error;
        // Writability alone does not mean success; SO_ERROR holds the outcome of the pending
        // connect, and any nonzero value fails.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
            return false;
    }
    ::fcntl(fd, F_SETFL, flags);
    return true;
}
