/*
 * Unix single send and receive: each call is made again while a signal interrupts it, then its
 * result is sorted into moved, would-block or failed.
 */
#include "base/SocketTransfer.h"

#include <sys/socket.h>

#include <cerrno>

namespace {

SocketTransfer Transferred(ssize_t n)
{
    if (n >= 0)
        return {SocketTransfer::Moved, static_cast<std::size_t>(n), 0};
    // EAGAIN and EWOULDBLOCK may be distinct values, so either means would-block; the code is kept
    // in error.
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        return {SocketTransfer::WouldBlock, 0, errno};
    return {SocketTransfer::Failed, 0, errno};
}

}  // namespace

int NoSignalSendFlags()
{
    return MSG_NOSIGNAL;
}

SocketTransfer SendSome(NativeSocket socket, const char* bytes, std::size_t size, int flags)
{
    ssize_t n;
    do
        n = ::send(socket, bytes, size, flags);
    while (n < 0 && errno == EINTR);
    return Transferred(n);
}

SocketTransfer ReceiveSome(NativeSocket socket, char* into, std::size_t room, int flags)
{
    ssize_t n;
    do
        n = ::recv(socket, into, room, flags);
    while (n < 0 && errno == EINTR);
    return Transferred(n);
}
