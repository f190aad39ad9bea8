#pragma once
// The screen's horizontal logical DPI as the window lays itself out by it.
// Tests force a value to check the layouts of other screens.
#include <optional>

// The primary screen's logical DPI, or -1 when there is no screen to ask.
int QueryScreenDpi();

// While set, QueryScreenDpi answers this value instead.
void SetScreenDpiOverride(std::optional<int> dpi);
