#pragma once
// Accepted connections that have not sent anything yet, watched together by
// one thread instead of each holding a worker: a connection is handed on as
// soon as it has something to read (its request, or its end) and closed when
// it has sent nothing within the first-byte wait. However many clients
// connect and stay silent, they cost a descriptor each and keep no request
// waiting.
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace sim {

class IdleConnections {
public:
    // ready takes over a connection that has become readable; it runs on the
    // watching thread and should only hand the connection on.
    IdleConnections(std::chrono::milliseconds firstByteWait, std::function<void(int fd)> ready);
    ~IdleConnections();
    IdleConnections(const IdleConnections&) = delete;
    IdleConnections& operator=(const IdleConnections&) = delete;

    // Takes fd over until it is readable or its wait is over; closes it at
    // once when it cannot be watched (or after Stop).
    void Park(int fd);
    // Ends the watching thread (ready is not called after this returns) and
    // closes every connection still parked.
    void Stop();

private:
    void Watch();
    void Wake();

    const std::chrono::milliseconds firstByteWait_;
    const std::function<void(int)> ready_;
    int epoll_ = -1;
    int wake_ = -1;  // eventfd: parked, or stopping
    std::mutex mutex_;
    std::map<int, std::chrono::steady_clock::time_point> parked_;  // fd, end of its wait
    bool stopping_ = false;
    std::thread watcher_;
};

}  // namespace sim
