/*
 * Answers the primary screen's horizontal logical DPI as a whole number, or a forced test value
 * when one is set.
 */
#include "app/ScreenDpi.h"

#include <QGuiApplication>
#include <QScreen>
#include <atomic>
#include <cmath>

namespace {
std::atomic<int> g_override{0};  // 0: not set
}

int QueryScreenDpi()
{
    // A stored 0 counts as unset, so passing std::nullopt or 0 brings back the real query.
    if (const int forced = g_override.load())
        return forced;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return -1;
    return int(std::lround(screen->logicalDotsPerInchX()));
}

void SetScreenDpiOverride(std::optional<int> dpi)
{
    g_override.store(dpi.value_or(0));
}
