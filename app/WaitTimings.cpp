/*
 * Scales every wait period by one process-wide factor, which is atomic so any thread may set it.
 */
#include "app/WaitTimings.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {
std::atomic<double> g_scale{1.0};
}

void SetWaitScale(double factor)
{
    // A negative factor is clamped to 0.
    g_scale.store(std::max(0.0, factor));
}

int ScaledWait(int productionMs)
{
    // The result never drops below 1 ms; for example, 10000 ms at a factor of 0.001 gives 10.
    return std::max(1, int(std::lround(productionMs * g_scale.load())));
}
