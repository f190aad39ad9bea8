#include <io.h>

#include <algorithm>
#include <climits>

#include "base/FileDescriptorCalls.h"

// The C runtime's descriptors: counts are unsigned int, results int, and
// there are no signals to restart after.

int CloseDescriptor(int fd)
{
    return ::_close(fd);
}

long WriteSome(int fd, const char* bytes, std::size_t size)
{
    return ::_write(fd, bytes, static_cast<unsigned int>(std::min<std::size_t>(size, INT_MAX)));
}

long ReadSome(int fd, char* into, std::size_t room)
{
    return ::_read(fd, into, static_cast<unsigned int>(std::min<std::size_t>(room, INT_MAX)));
}
