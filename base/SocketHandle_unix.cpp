/*
 * On Unix a socket is a descriptor: close() ends it, and errno and strerror() describe its errors.
 */
#include "base/SocketHandle.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

void SocketHandle::Close()
{
    if (socket_ != InvalidNativeSocket)
        ::close(std::exchange(socket_, InvalidNativeSocket));
}

int LastSocketError()
{
    return errno;
}

std::string SocketErrorText(int error)
{
    return std::strerror(error);
}
