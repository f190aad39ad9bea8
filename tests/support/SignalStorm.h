#pragma once
// Interrupts the constructing thread with SIGUSR1 every couple of
// milliseconds until destroyed, as signals handled by a program (a child
// ending, a timer) would: the handler is installed without SA_RESTART, so
// poll(), recv() and friends that are waiting fail with EINTR.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

class SignalStorm {
public:
    SignalStorm() : target_(::pthread_self())
    {
        struct sigaction quiet {};
        quiet.sa_handler = [](int) {};
        sigemptyset(&quiet.sa_mask);
        quiet.sa_flags = 0;
        // Left in place afterwards: a signal still on its way must not end
        // the test program.
        ::sigaction(SIGUSR1, &quiet, nullptr);
        thread_ = std::thread([this] {
            while (!done_) {
                ::pthread_kill(target_, SIGUSR1);
                ++sent_;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    ~SignalStorm() { Stop(); }
    SignalStorm(const SignalStorm&) = delete;
    SignalStorm& operator=(const SignalStorm&) = delete;

    // Ends the storm; returns how many signals were sent.
    int Stop()
    {
        done_ = true;
        if (thread_.joinable())
            thread_.join();
        return sent_;
    }

private:
    pthread_t target_;
    std::atomic<bool> done_ {false};
    std::atomic<int> sent_ {0};
    std::thread thread_;
};
