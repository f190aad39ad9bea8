/*
 * Turns the monitors' raw answers into one InternetState and lets tests override it. The override
 * lives in one atomic, so any thread may set or read it without a lock.
 */
#include "platform/NetworkState.h"

#include <atomic>

namespace {

// Negative means nothing is forced; ForceInternetStateForTesting stores -1 for nullopt.
std::atomic<int> g_forced{-1};

}  // namespace

int InternetStateFromConnectivity(int connectivity)
{
    switch (connectivity) {
    case ConnectivityFull:
        return InternetConnected;
    case ConnectivityLocal:
        return InternetDisconnected;
    case ConnectivityLimited:
    case ConnectivityPortal:
        return InternetLocalOnly;
    default:
        break;
    }
    return InternetQueryFailed;
}

int InternetStateFromNetworkList(std::optional<bool> connectedToInternet, std::optional<unsigned> connectivity)
{
    if (connectedToInternet == true)
        return InternetConnected;
    if (connectivity && (*connectivity & LocalNetworkConnectivityMask) != 0)
        return InternetLocalOnly;
    // An answered no gives disconnected; an unanswered question gives a failed query.
    return connectedToInternet ? InternetDisconnected : InternetQueryFailed;
}

int QueryInternetState()
{
    if (const int forced = g_forced.load(); forced >= 0)
        return forced;
    return SystemInternetState();
}

void ForceInternetStateForTesting(std::optional<int> state)
{
    g_forced.store(state ? *state : -1);
}
