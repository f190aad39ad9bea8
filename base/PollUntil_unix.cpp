#include "base/PollUntil.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

int MillisecondsLeft(std::chrono::steady_clock::time_point deadline)
{
    using namespace std::chrono;
    const auto left = ceil<milliseconds>(deadline - steady_clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 24LL * 3600 * 1000));
}

int PollUntil(int fd, short events, std::chrono::steady_clock::time_point deadline)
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
