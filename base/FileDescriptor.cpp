/*
 * Closing a descriptor and the loops over the per-OS single calls: WriteAll writes until nothing
 * is left, and ReadAll reads into a growing buffer until end of file.
 */
#include "base/FileDescriptor.h"

#include <algorithm>
#include <cerrno>

#include "base/FileDescriptorCalls.h"

int FileDescriptor::Close()
{
    return fd_ >= 0 ? CloseDescriptor(std::exchange(fd_, -1)) : 0;
}

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const long n = WriteSome(fd, bytes.data(), bytes.size());
        if (n <= 0) {
            // A write that took nothing fails as EIO instead of looping.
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
            // The buffer stops one byte past the limit, so that filling it shows there is more;
            // with maxBytes 5000 it grows to 4096, then 5001.
            text.resize(std::min(text.size() + 4096, maxBytes + 1));
        }
        const long got = ReadSome(fd, text.data() + filled, text.size() - filled);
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
