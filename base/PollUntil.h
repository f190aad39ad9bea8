#pragma once
// Waiting for a socket within a deadline. A signal handled meanwhile (a child
// ending, a profiler's timer) interrupts poll(); the wait goes on for the
// time left rather than ending as if the peer had not answered.
#include <chrono>

// What is left until deadline in whole milliseconds, rounded up so that a
// wait never rounds down to nothing; 0 once it has passed, and at most a day
// (poll() takes an int).
int MillisecondsLeft(std::chrono::steady_clock::time_point deadline);

// Waits until fd reports one of events, or the deadline passes. Returns the
// events reported (POLLERR and POLLHUP included), 0 when the deadline passed
// first, or -1 when poll() fails for another reason than a signal (errno
// tells why). A descriptor that is ready is reported even when the deadline
// has already passed.
int PollUntil(int fd, short events, std::chrono::steady_clock::time_point deadline);
