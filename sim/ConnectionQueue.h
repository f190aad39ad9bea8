#pragma once
// The task queue the simulator's HTTP server runs connections on. A job
// starts as soon as it is queued: when every worker is busy (a client sending
// its request slowly, a slow answer) another is started, up to a cap, so a
// request never waits behind slow ones. Past the cap jobs wait their turn in
// order of arrival. Workers left without work for a while end, down to a few
// that stay.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace sim {

struct ConnectionQueueLimits {
    size_t MaxWorkers = 512;
    size_t KeptWorkers = 8;  // never ended for want of work
    std::chrono::milliseconds IdleBeforeEnd{10000};
};

class ConnectionQueue final : public httplib::TaskQueue {
public:
    // beforeShutdown runs first thing in shutdown(): what hands work to the
    // queue besides the library stops there.
    explicit ConnectionQueue(ConnectionQueueLimits limits = {}, std::function<void()> beforeShutdown = {});
    ~ConnectionQueue() override;
    ConnectionQueue(const ConnectionQueue&) = delete;
    ConnectionQueue& operator=(const ConnectionQueue&) = delete;

    void enqueue(std::function<void()> fn) override;
    // Runs what is queued, then ends and joins every worker.
    void shutdown() override;

    // Workers running now (busy or waiting for work).
    size_t Workers();

private:
    void Work();
    // Joins workers that ended for want of work; called without the lock.
    static void Join(std::vector<std::thread>& ended);

    const ConnectionQueueLimits limits_;
    std::function<void()> beforeShutdown_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    std::map<std::thread::id, std::thread> workers_;
    std::vector<std::thread> ended_;
    size_t waiting_ = 0;  // workers waiting for a job
    bool stopping_ = false;
};

}  // namespace sim
