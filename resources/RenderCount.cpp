/*
 * A process-wide atomic counter; relaxed order is used because nothing else is ordered by it.
 */
#include "resources/RenderCount.h"

#include <atomic>

namespace {
std::atomic<std::uint64_t> g_renders{0};
}

std::uint64_t ImageRenderCount()
{
    return g_renders.load(std::memory_order_relaxed);
}

void CountImageRender()
{
    g_renders.fetch_add(1, std::memory_order_relaxed);
}
