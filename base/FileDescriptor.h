#pragma once
// An open file descriptor that closes when it goes, and reading a small file
// whole from one. On Unix it may be a file, a folder, a pipe or a socket; on
// Windows it is a C runtime descriptor of a file (_open, <io.h>): sockets
// there are SOCKETs and have their own owner (base/SocketHandle.h).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { Close(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        if (this != &other) {
            Close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes now; what close() answers, so that a write error the system
    // reports only at close is not lost (0 when there was nothing to close).
    int Close();
    // Hands the descriptor to a new owner, which closes it.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
};

// Writes all of bytes to fd, again after a signal; false when a write fails
// (errno tells why).
bool WriteAll(int fd, std::string_view bytes);

// Everything left to read from fd, when that is at most maxBytes; nothing on
// a read error or when there is more (a file that grows while it is read is
// read up to the limit and no further). readError, when given, receives the
// read error's errno, or 0 when there was none.
std::optional<std::string> ReadAll(int fd, std::size_t maxBytes, int* readError = nullptr);
