#pragma once
// Periods of the wait dialogs. They are fixed production values; tests scale
// them down through SetWaitScale instead of sleeping through them.

namespace waits {
inline constexpr int DefaultMs = 10000;
inline constexpr int LoginMs = 5000;
inline constexpr int TokenDownloadMs = 35000;
inline constexpr int EncryptionDownloadMs = 20000;
inline constexpr int RefreshMs = 5000;
}  // namespace waits

// Multiplies every wait period (1.0 in production).
void SetWaitScale(double factor);

// The period to use for a production period, at least 1 ms.
int ScaledWait(int productionMs);
