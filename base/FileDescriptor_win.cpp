#include "base/FileDescriptor.h"

#include <io.h>

#include <algorithm>
#include <cerrno>
#include <climits>

// The C runtime's descriptors: counts are unsigned int, results int, and
// there are no signals to restart after.

int FileDescriptor::Close()
{
    return fd_ >= 0 ? ::_close(std::exchange(fd_, -1)) : 0;
}

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const auto piece = static_cast<unsigned int>(std::min<std::size_t>(bytes.size(), INT_MAX));
        const int n = ::_write(fd, bytes.data(), piece);
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::optional<std::string> ReadAll(int fd, std::size_t maxBytes, int* readError)
{
    if (readError)
        *readError = 0;
    std::string text;
    std::size_t filled = 0;
    for (;;) {
        if (filled == text.size()) {
            if (text.size() > maxBytes)
                return std::nullopt;
            text.resize(std::min(text.size() + 4096, maxBytes + 1));
        }
        const auto room = static_cast<unsigned int>(std::min<std::size_t>(text.size() - filled, INT_MAX));
        const int got = ::_read(fd, text.data() + filled, room);
        if (got < 0) {
            if (readError)
                *readError = errno;
            return std::nullopt;
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    if (filled > maxBytes)
        return std::nullopt;
    text.resize(filled);
    return text;
}
