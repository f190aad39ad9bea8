/*
 * Reads a descriptor to its end into a string, giving nothing on a read error or when there are
 * more than maxBytes bytes; Close releases an owned descriptor.
 */
#include "platform/FileDescriptor.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

void FileDescriptor::Close()
{
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
}

std::optional<std::string> ReadAll(int fd, std::size_t maxBytes)
{
    std::string text;
    std::size_t filled = 0;
    for (;;) {
        if (filled == text.size()) {
            if (text.size() > maxBytes)
                return std::nullopt;
            // Grows by 4096 bytes up to maxBytes + 1: filling the spare byte proves the input too
            // long (with maxBytes 5000, sizes 4096 then 5001).
            text.resize(std::min(text.size() + 4096, maxBytes + 1));
        }
        const ssize_t got = ::read(fd, text.data() + filled, text.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    if (filled > maxBytes)
        return std::nullopt;
    text.resize(filled);
    return text;
}
