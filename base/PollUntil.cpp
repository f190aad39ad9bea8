/*
 * Turns a deadline into a poll() timeout: milliseconds left, rounded up (0.3 gives 1), clamped to
 * 0 through one day.
 */
#include "base/PollUntil.h"

#include <algorithm>

int MillisecondsLeft(std::chrono::steady_clock::time_point deadline)
{
    using namespace std::chrono;
    const auto left = ceil<milliseconds>(deadline - steady_clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 24LL * 3600 * 1000));
}
