/*
 * Windows single send and receive: sizes are cut to what an int holds, and a negative result is
 * sorted by WSAGetLastError() into would-block or failed.
 */
#include "base/SocketTransfer.h"

#include <winsock2.h>

#include <algorithm>
#include <climits>

// Counts and results are int here.

namespace {

int Piece(std::size_t size)
{
    // A request above INT_MAX moves at most INT_MAX bytes; the caller's loop moves the rest.
    return static_cast<int>(std::min<std::size_t>(size, INT_MAX));
}

SocketTransfer Transferred(int n, int error)
{
    if (n >= 0)
        return {SocketTransfer::Moved, static_cast<std::size_t>(n), 0};
    return {error == WSAEWOULDBLOCK ? SocketTransfer::WouldBlock : SocketTransfer::Failed, 0, error};
}

}  // namespace

int NoSignalSendFlags()
{
    return 0;
}

SocketTransfer SendSome(NativeSocket socket, const char* bytes, std::size_t size, int flags)
{
    const int n = ::send(socket, bytes, Piece(size), flags);
    // The error is read at once, before another call can replace it.
    return Transferred(n, n < 0 ? ::WSAGetLastError() : 0);
}

SocketTransfer ReceiveSome(NativeSocket socket, char* into, std::size_t room, int flags)
{
    const int n = ::recv(socket, into, Piece(room), flags);
    const int error = n < 0 ? ::WSAGetLastError() : 0;
    if (error == WSAEINTR)
        return {SocketTransfer::WouldBlock, 0, error};
    return Transferred(n, error);
}
