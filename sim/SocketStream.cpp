/*
 * Adapts an accepted socket to httplib::Stream. read serves bytes from a 4096-byte buffer, where
 * buffered_ counts the bytes received and taken_ those already handed out, and it calls recv again
 * only when the two are equal. Every wait goes through WaitFor, which polls against a deadline.
 * write checks is_writable first and then sends with MSG_NOSIGNAL.
 */
#include "sim/SocketStream.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;

void NameOf(const sockaddr_storage& addr, socklen_t length, std::string& ip, int& port)
{
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&addr), length, host, sizeof host, service, sizeof service,
                      NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
        ip = host;
        // On failure ip and port keep whatever the caller passed in.
        port = std::atoi(service);
    }
}

}  // namespace

bool WaitFor(int fd, short events, std::chrono::microseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Rounding up means 1500 µs left gives a 2 ms poll, so a fraction of a millisecond is not
        // turned into a zero-time poll; a deadline already past clamps to 0.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (n > 0)
            return true;
        // After EINTR the loop polls again with only the time still left.
        if (n == 0 || errno != EINTR)
            return false;
    }
}

SocketStream::SocketStream(int fd, std::chrono::microseconds readTimeout, std::chrono::microseconds writeTimeout)
    : fd_(fd), readTimeout_(readTimeout), writeTimeout_(writeTimeout)
{
}

bool SocketStream::is_readable() const
{
    return taken_ < buffered_ || WaitFor(fd_, POLLIN, readTimeout_);
}

bool SocketStream::is_writable() const
{
    // As the library's own stream: a peer that has closed its side (or
    // reset) gets nothing more, a request that ended with it included.
    if (!WaitFor(fd_, POLLOUT, writeTimeout_))
        return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0)
        return true;
    char c;
    // A result of 0 here is the peer's orderly close and a negative one a reset or error, and both
    // give false; a waiting byte means the peer is still there.
    return ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

ssize_t SocketStream::read(char* ptr, size_t size)
{
    if (taken_ == buffered_) {
        if (!WaitFor(fd_, POLLIN, readTimeout_))
            return -1;
        ssize_t n;
        do
            n = ::recv(fd_, buffer_.data(), buffer_.size(), 0);
        while (n < 0 && errno == EINTR);
        // 0 means the peer closed and a negative value means recv failed; both pass straight to
        // the library.
        if (n <= 0)
            return n;
        buffered_ = static_cast<size_t>(n);
        taken_ = 0;
    }
    // With 100 bytes buffered and 30 taken, a request for 200 returns the remaining 70, and the
    // next call receives again.
    const size_t n = std::min(size, buffered_ - taken_);
    std::memcpy(ptr, buffer_.data() + taken_, n);
    taken_ += n;
    return static_cast<ssize_t>(n);
}

ssize_t SocketStream::write(const char* ptr, size_t size)
{
    if (!is_writable())
        return -1;
    ssize_t n;
    do
        n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n;
}

void SocketStream::get_remote_ip_and_port(std::string& ip, int& port) const
{
    sockaddr_storage addr{};
    socklen_t length = sizeof addr;
    if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&addr), &length) == 0)
        NameOf(addr, length, ip, port);
}

void SocketStream::get_local_ip_and_port(std::string& ip, int& port) const
{
    sockaddr_storage addr{};
    socklen_t length = sizeof addr;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length) == 0)
        NameOf(addr, length, ip, port);
}

}  // namespace sim
