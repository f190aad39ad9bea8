/*
 * The Unix system calls under FileDescriptor.cpp; a read or write interrupted by a signal (EINTR)
 * is made again, and any other result is passed through.
 */
#include <unistd.h>

#include <cerrno>

#include "base/FileDescriptorCalls.h"

int CloseDescriptor(int fd)
{
    return ::close(fd);
}

long WriteSome(int fd, const char* bytes, std::size_t size)
{
    ssize_t n;
    do
        n = ::write(fd, bytes, size);
    while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

long ReadSome(int fd, char* into, std::size_t room)
{
    ssize_t n;
    do
        n = ::read(fd, into, room);
    while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}
