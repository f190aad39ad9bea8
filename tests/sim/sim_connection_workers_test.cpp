// The pieces the simulator's server runs connections on, over socket pairs:
// the queue of workers never keeps a job waiting behind busy workers below its
// cap, and the idle connections are handed on when they have something to
// read, closed when they have sent nothing in time.
#include "sim/ConnectionQueue.h"
#include "sim/IdleConnections.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Far past anything these pieces take; only a hang reaches it.
constexpr auto HangLimit = 30s;

// Holds jobs until opened.
class Gate {
public:
    // Counts the caller as waiting and wakes WaitForWaiting, then blocks until Open; once open,
    // every call returns at once, since the predicate stays true.
    void Pass()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    // True once at least n calls of Pass have counted themselves, false if HangLimit passes first;
    // the count never falls, so jobs that already passed the gate still count.
    bool WaitForWaiting(int n)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, HangLimit, [&] { return waiting_ >= n; });
    }
    // Setting open_ under the lock before notify_all keeps a job that is about to wait from
    // missing the wake-up.
    void Open()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
};

// Twelve held jobs occupy twelve of sixteen allowed workers; a thirteenth job must start on a
// further worker rather than queue behind them, which the promise shows within HangLimit.
TEST(ConnectionQueue, AJobNeverWaitsBehindBusyWorkersBelowTheCap)
{
    Gate gate;
    sim::ConnectionQueue queue({.MaxWorkers = 16, .KeptWorkers = 2});
    for (int i = 0; i < 12; ++i)
        queue.enqueue([&gate] { gate.Pass(); });
    // Reaching twelve means each job got a worker of its own, not just the two kept ones.
    ASSERT_TRUE(gate.WaitForWaiting(12)) << "jobs waited behind busy workers";

    std::promise<void> ran;
    queue.enqueue([&ran] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(HangLimit), std::future_status::ready);
    gate.Open();
    queue.shutdown();
}

// With the cap at three, ten jobs leave seven queued; Workers stays at three while the held jobs
// block, and after Open the shutdown lets all ten finish.
TEST(ConnectionQueue, PastTheCapJobsWaitTheirTurnAndShutdownRunsThem)
{
    Gate gate;
    std::atomic<int> done{0};
    sim::ConnectionQueue queue({.MaxWorkers = 3, .KeptWorkers = 1});
    for (int i = 0; i < 10; ++i)
        queue.enqueue([&] {
            gate.Pass();
            ++done;
        });
    ASSERT_TRUE(gate.WaitForWaiting(3));
    EXPECT_EQ(queue.Workers(), 3u);
    gate.Open();
    queue.shutdown();
    // Read after shutdown returns, so ten here means the seven queued jobs were run, not dropped.
    EXPECT_EQ(done.load(), 10);
}

// Six held jobs raise the pool to six workers; once they return, workers idle for IdleBeforeEnd
// (20 ms) end until only the two kept ones remain.
TEST(ConnectionQueue, WorkersLeftWithoutWorkEndDownToTheKeptOnes)
{
    Gate gate;
    sim::ConnectionQueue queue({.MaxWorkers = 8, .KeptWorkers = 2, .IdleBeforeEnd = 20ms});
    for (int i = 0; i < 6; ++i)
        queue.enqueue([&gate] { gate.Pass(); });
    ASSERT_TRUE(gate.WaitForWaiting(6));
    EXPECT_EQ(queue.Workers(), 6u);
    gate.Open();
    // Polls every 5 ms up to HangLimit rather than sleeping a fixed time, so a slow machine does
    // not fail the check early.
    const auto deadline = std::chrono::steady_clock::now() + HangLimit;
    while (queue.Workers() > 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(queue.Workers(), 2u);
    // Still runs jobs afterwards.
    std::promise<void> ran;
    queue.enqueue([&ran] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(HangLimit), std::future_status::ready);
    queue.shutdown();
}

// The destructor closes only client, because parked passes to IdleConnections in Park, which
// closes it or hands it on. Both stay -1 if socketpair fails.
struct SocketPair {
    int parked = -1;  // handed to IdleConnections
    int client = -1;
    SocketPair()
    {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
            parked = fds[0];
            client = fds[1];
        }
    }
    ~SocketPair()
    {
        if (client >= 0)
            ::close(client);
    }
    SocketPair(const SocketPair&) = delete;
    SocketPair& operator=(const SocketPair&) = delete;
};

// True when the server's side of the pair was closed (the client reads its end).
bool ClosedByServer(int client, std::chrono::milliseconds within)
{
    // poll returns 0 on timeout and -1 on error, both taken as not closed; a within of 0 ms looks
    // only at what has already happened.
    pollfd p{client, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(within.count())) <= 0)
        return false;
    char c;
    // recv returns 0 only at end of stream, that is, once the parked end was closed; a waiting
    // byte or an error gives false.
    return ::recv(client, &c, 1, MSG_DONTWAIT) == 0;
}

// The idle timeout is 300 ms; the callback records each handed fd under the mutex and wakes the
// waiting test.
TEST(IdleConnections, HandsOnWhatBecomesReadableAndClosesWhatStaysSilent)
{
    std::mutex mutex;
    std::condition_variable handed;
    std::set<int> ready;
    sim::IdleConnections idle(300ms, [&](int fd) {
        const std::lock_guard<std::mutex> lock(mutex);
        ready.insert(fd);
        handed.notify_all();
    });

    SocketPair talking;
    SocketPair ending;
    SocketPair silent;
    ASSERT_GE(silent.parked, 0);
    idle.Park(talking.parked);
    idle.Park(ending.parked);
    idle.Park(silent.parked);

    // The byte makes talking readable; shutdown sends end of stream, which also makes ending's
    // parked side readable, so it is handed on rather than closed like silent.
    ASSERT_EQ(::send(talking.client, "G", 1, MSG_NOSIGNAL), 1);
    ::shutdown(ending.client, SHUT_WR);
    {
        std::unique_lock<std::mutex> lock(mutex);
        EXPECT_TRUE(handed.wait_for(lock, HangLimit, [&] { return ready.size() == 2; }));
        EXPECT_EQ(ready, (std::set<int>{talking.parked, ending.parked}));
    }
    // Silent sends nothing, so after about 300 ms the server closes it; HangLimit only bounds the
    // wait.
    EXPECT_TRUE(ClosedByServer(silent.client, HangLimit)) << "a silent connection was kept";
    {
        const std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(ready.count(silent.parked), 0u);
    }
    // The callback kept the two handed descriptors open, so the test closes them after Stop.
    idle.Stop();
    ::close(talking.parked);
    ::close(ending.parked);
}

// With an hour's timeout nothing times out during the test, so any close seen comes from Stop.
TEST(IdleConnections, StopClosesWhatIsStillParked)
{
    sim::IdleConnections idle(std::chrono::hours(1), [](int fd) { ::close(fd); });
    std::vector<SocketPair> pairs(20);
    for (const SocketPair& p : pairs)
        idle.Park(p.parked);
    idle.Stop();
    // With 0 ms the poll checks that Stop had closed each parked end before it returned.
    for (const SocketPair& p : pairs)
        EXPECT_TRUE(ClosedByServer(p.client, 0ms));
    // Parked after the stop: closed at once.
    SocketPair late;
    idle.Park(late.parked);
    EXPECT_TRUE(ClosedByServer(late.client, 0ms));
}

}  // namespace
