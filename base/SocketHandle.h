#pragma once
// An open socket that closes when it goes, and what the system says when a
// socket call fails. A socket is an int descriptor on Unix; on Windows it is
// a SOCKET (an unsigned handle that only closesocket() closes, never a CRT
// descriptor), hence a type of its own.
#include <cstdint>
#include <string>
#include <utility>

#ifdef _WIN32
using NativeSocket = std::uintptr_t;  // SOCKET
inline constexpr NativeSocket InvalidNativeSocket = ~NativeSocket(0);  // INVALID_SOCKET
#else
using NativeSocket = int;
inline constexpr NativeSocket InvalidNativeSocket = -1;
#endif

class SocketHandle {
public:
    SocketHandle() = default;
    explicit SocketHandle(NativeSocket socket) : socket_(socket) {}
    ~SocketHandle() { Close(); }
    SocketHandle(SocketHandle&& other) noexcept : socket_(std::exchange(other.socket_, InvalidNativeSocket)) {}
    SocketHandle& operator=(SocketHandle&& other) noexcept
    {
        if (this != &other) {
            Close();
            socket_ = std::exchange(other.socket_, InvalidNativeSocket);
        }
        return *this;
    }
    SocketHandle(const SocketHandle&) = delete;
    SocketHandle& operator=(const SocketHandle&) = delete;

    NativeSocket get() const { return socket_; }
    explicit operator bool() const { return socket_ != InvalidNativeSocket; }
    // Closes now (nothing when there is nothing to close).
    void Close();
    // Hands the socket to a new owner, which closes it.
    NativeSocket release() { return std::exchange(socket_, InvalidNativeSocket); }

private:
    NativeSocket socket_ = InvalidNativeSocket;
};

// The error of the last failed socket call on this thread (errno on Unix,
// WSAGetLastError() on Windows).
int LastSocketError();

// The system's text for a socket error code.
std::string SocketErrorText(int error);
