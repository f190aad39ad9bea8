#pragma once
// Waiting for a socket within a deadline. On Unix a signal handled meanwhile
// (a child ending, a profiler's timer) interrupts poll(); the wait goes on
// for the time left rather than ending as if the peer had not answered. On
// Windows the wait is WSAPoll() on the SOCKET, and the event flags are
// those of <winsock2.h>.
#include <chrono>

#include "base/SocketHandle.h"

// What is left until deadline in whole milliseconds, rounded up so that a
// wait never rounds down to nothing; 0 once it has passed, and at most a day
// (poll() takes an int).
int MillisecondsLeft(std::chrono::steady_clock::time_point deadline);

// Waits until socket (on Unix any descriptor) reports one of events, or the
// deadline passes. Returns the events reported (POLLERR and POLLHUP
// included), 0 when the deadline passed first, or -1 when the wait fails for
// another reason than a signal (LastSocketError() tells why). A socket that
// is ready is reported even when the deadline has already passed.
int PollUntil(NativeSocket socket, short events, std::chrono::steady_clock::time_point deadline);
