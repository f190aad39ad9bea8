#pragma once
// The machine's own view of its network connection, as the desktop's network
// monitor reports it (GLib's, which follows NetworkManager where it runs and
// the kernel's routes elsewhere). Used by the login flow (to tell an outdated
// version from a missing connection) and by the connection test.
#include <optional>

// Results of QueryInternetState.
enum InternetState : int {
    InternetConnected = 0,     // connected to the internet
    InternetDisconnected = 1,  // not connected
    InternetLocalOnly = 2,     // a local network or subnet only
    InternetQueryFailed = 3,   // no network monitor, or it does not know
};

// The monitor's connectivity values (GNetworkConnectivity).
enum NetworkConnectivity : int {
    ConnectivityLocal = 1,    // no route beyond this machine
    ConnectivityLimited = 2,  // a network without the internet
    ConnectivityPortal = 3,   // behind a log-in page
    ConnectivityFull = 4,     // the internet
};

// Full is connected, limited or portal local only, local not connected, and
// a value the monitor did not have when this was written a failed query.
int InternetStateFromConnectivity(int connectivity);

// Asks the network monitor. Returns at once: the monitor is loaded on the
// first call (not at start-up: few sessions ever ask) and keeps its state up
// to date from then on through the GUI thread's event loop, so call it from
// the GUI thread.
int QueryInternetState();

// Tests force an answer; std::nullopt asks the real monitor again.
void ForceInternetStateForTesting(std::optional<int> state);
