/*
 * Watches parked sockets with one epoll set and one thread. Park registers a socket and its
 * deadline in parked_. Watch hands readable sockets to ready_ and closes those whose deadline has
 * passed. Stop sets stopping_, wakes the thread and joins it, then closes what is left. The
 * eventfd wake_ sits in the same epoll set, so a write to it ends a wait early. mutex_ guards
 * parked_, stopping_ and the epoll registrations made by Park and Watch.
 */
#include "sim/IdleConnections.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;

void CloseConnection(int fd)
{
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

}  // namespace

IdleConnections::IdleConnections(std::chrono::milliseconds firstByteWait, std::function<void(int fd)> ready)
    : firstByteWait_(firstByteWait), ready_(std::move(ready))
{
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = wake_;
    // On failure, whichever descriptor was opened is closed. The throw comes before the thread
    // starts, so nothing is left watching.
    if (epoll_ < 0 || wake_ < 0 || ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev) != 0) {
        if (epoll_ >= 0)
            ::close(epoll_);
        if (wake_ >= 0)
            ::close(wake_);
        throw std::runtime_error("cannot watch idle connections");
    }
    // The thread starts only after both descriptors are valid and wake_ is registered.
    watcher_ = std::thread([this] { Watch(); });
}

IdleConnections::~IdleConnections()
{
    // Stop joins the watcher before the descriptors are closed, so it never waits on a closed
    // epoll set. A second Stop does no harm: the thread is no longer joinable and parked_ is
    // empty.
    Stop();
    ::close(epoll_);
    ::close(wake_);
}

void IdleConnections::Park(int fd)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP;
        ev.data.fd = fd;
        // After Stop, or when epoll refuses the socket, the socket falls through and is closed
        // outside the lock.
        if (!stopping_ && ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) == 0) {
            const bool first = parked_.empty();
            parked_[fd] = Clock::now() + firstByteWait_;
            // Every wait is as long, so only a watcher that waits for no
            // connection at all needs to learn of this one.
            if (first)
                Wake();
            return;
        }
    }
    CloseConnection(fd);
}

void IdleConnections::Stop()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    Wake();
    if (watcher_.joinable())
        watcher_.join();
    // parked_ is read without the lock here: the watcher has ended, and Park adds nothing once
    // stopping_ is set.
    for (const auto& [fd, end] : parked_)
        CloseConnection(fd);
    parked_.clear();
}

void IdleConnections::Wake()
{
    const std::uint64_t one = 1;
    // A failed write (the counter full, with EAGAIN since the eventfd is non-blocking) still
    // leaves wake_ readable, so the result is ignored.
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
}

void IdleConnections::Watch()
{
    std::array<epoll_event, 64> events;
    std::vector<int> ready;
    int timeoutMs = -1;  // nothing parked: until woken
    for (;;) {
        const int n = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), timeoutMs);
        // On EINTR, n is -1, so the event loop below does nothing and only the deadlines are
        // checked.
        if (n < 0 && errno != EINTR)
            break;  // not expected of a valid epoll descriptor; Stop closes what is parked
        ready.clear();
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
                return;
            for (int i = 0; i < n; ++i) {
                const int fd = events[static_cast<size_t>(i)].data.fd;
                // The counter is drained, or the level-triggered set would report wake_ again at
                // once.
                if (fd == wake_) {
                    std::uint64_t count = 0;
                    [[maybe_unused]] const ssize_t r = ::read(wake_, &count, sizeof count);
                    continue;
                }
                ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
                parked_.erase(fd);
                ready.push_back(fd);
            }
            const auto now = Clock::now();
            auto next = Clock::time_point::max();
            for (auto it = parked_.begin(); it != parked_.end();) {
                if (it->second > now) {
                    next = std::min(next, it->second);
                    ++it;
                    continue;
                }
                ::epoll_ctl(epoll_, EPOLL_CTL_DEL, it->first, nullptr);
                CloseConnection(it->first);
                it = parked_.erase(it);
            }
            // The wait is rounded up: a deadline 1.2 ms away gives 2 ms, where rounding down to 0
            // would spin until the deadline passes.
            timeoutMs = next == Clock::time_point::max()
                ? -1
                : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(next - now).count());
        }
        // ready_ runs outside the lock, so it may block or enqueue work without holding up Park.
        for (const int fd : ready)
            ready_(fd);
    }
}

}  // namespace sim
