/*
 * Winsock versions of the version check's socket calls. The socket is made non-inheritable, and a
 * connect is made non-blocking while it is under way. A pending connect is waited on with
 * WaitForConnect until the deadline, and the socket is set back to blocking once connected.
 */
#include <winsock2.h>

#include "base/ConnectWait_win.h"
#include "dialogs/VersionCheckSocketCalls.h"

SocketHandle NewTcpSocket()
{
    // Not inherited by child processes (as SOCK_CLOEXEC on Unix).
    return SocketHandle(
        ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
}

bool ConnectWithin(NativeSocket socket, const sockaddr_in& address, std::chrono::milliseconds timeout)
{
    u_long nonBlocking = 1;
    ::ioctlsocket(socket, FIONBIO, &nonBlocking);
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // WSAEWOULDBLOCK is how a non-blocking connect says it is still under way; any other error
        // fails at once.
        if (::WSAGetLastError() != WSAEWOULDBLOCK)
            return false;
        // Any nonzero Error from the wait counts as a failed connect.
        if (WaitForConnect(socket, std::chrono::steady_clock::now() + timeout).Error != 0)
            return false;
    }
    nonBlocking = 0;
    ::ioctlsocket(socket, FIONBIO, &nonBlocking);
    return true;
}
