/*
 * Polls one descriptor for the time left, starting over when a signal interrupts poll(), until it
 * reports events, fails for another reason, or the deadline passes.
 */
#include "base/PollUntil.h"

#include <poll.h>

#include <cerrno>

int PollUntil(NativeSocket fd, short events, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        pollfd waiting {fd, events, 0};
        const int ready = ::poll(&waiting, 1, MillisecondsLeft(deadline));
        if (ready > 0)
            return waiting.revents;
        if (ready < 0 && errno != EINTR)
            return -1;
        if (std::chrono::steady_clock::now() >= deadline)
            return 0;
    }
}
