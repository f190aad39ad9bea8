#include "sim/ConnectionQueue.h"

#include <system_error>
#include <utility>

namespace sim {

ConnectionQueue::ConnectionQueue(ConnectionQueueLimits limits, std::function<void()> beforeShutdown)
    : limits_(limits), beforeShutdown_(std::move(beforeShutdown))
{
}

ConnectionQueue::~ConnectionQueue()
{
    shutdown();
}

void ConnectionQueue::enqueue(std::function<void()> fn)
{
    std::vector<std::thread> ended;
    bool runHere = false;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ended.swap(ended_);
        jobs_.push_back(std::move(fn));
        // Every queued job not matched by a waiting worker needs one more.
        if (jobs_.size() > waiting_ && workers_.size() < limits_.MaxWorkers) {
            try {
                std::thread worker([this] { Work(); });
                const std::thread::id id = worker.get_id();
                workers_.emplace(id, std::move(worker));
            } catch (const std::system_error&) {
                // No thread to be had: a running worker takes the job in
                // turn; with none, the caller runs it.
                if (workers_.empty()) {
                    fn = std::move(jobs_.back());
                    jobs_.pop_back();
                    runHere = true;
                }
            }
        }
    }
    ready_.notify_one();
    Join(ended);
    if (runHere)
        fn();
}

void ConnectionQueue::shutdown()
{
    if (beforeShutdown_)
        std::exchange(beforeShutdown_, nullptr)();
    std::vector<std::thread> all;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        stopping_ = true;
        all.swap(ended_);
        for (auto& [id, worker] : workers_)
            all.push_back(std::move(worker));
        workers_.clear();
    }
    ready_.notify_all();
    Join(all);
}

size_t ConnectionQueue::Workers()
{
    std::unique_lock<std::mutex> lock(mutex_);
    return workers_.size();
}

void ConnectionQueue::Work()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (jobs_.empty() && !stopping_) {
            ++waiting_;
            const bool woken = ready_.wait_for(lock, limits_.IdleBeforeEnd,
                                               [this] { return !jobs_.empty() || stopping_; });
            --waiting_;
            if (!woken && workers_.size() > limits_.KeptWorkers) {
                // Handed over for joining by the next caller; nothing of this
                // object is touched once the lock is released.
                const auto self = workers_.find(std::this_thread::get_id());
                ended_.push_back(std::move(self->second));
                workers_.erase(self);
                return;
            }
            continue;
        }
        if (jobs_.empty())
            return;  // stopping, and nothing left to run
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        job = nullptr;
        lock.lock();
    }
}

void ConnectionQueue::Join(std::vector<std::thread>& ended)
{
    for (std::thread& t : ended)
        if (t.joinable())
            t.join();
}

}  // namespace sim
