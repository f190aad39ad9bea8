#pragma once
// The machine's own view of its network connection, as the operating
// system's network monitor reports it. Used by the login flow (to tell an
// outdated version from a missing connection) and by the connection test.
//  - Linux: the desktop's network monitor (GLib's, which follows
//    NetworkManager where it runs and the kernel's routes elsewhere).
//  - Windows: the network-list service (INetworkListManager).
#include <optional>

// Results of QueryInternetState.
enum InternetState : int {
    InternetConnected = 0,     // connected to the internet
    InternetDisconnected = 1,  // not connected
    InternetLocalOnly = 2,     // a local network or subnet only
    InternetQueryFailed = 3,   // no network monitor, or it does not know
};

// The GLib monitor's connectivity values (GNetworkConnectivity).
enum NetworkConnectivity : int {
    ConnectivityLocal = 1,    // no route beyond this machine
    ConnectivityLimited = 2,  // a network without the internet
    ConnectivityPortal = 3,   // behind a log-in page
    ConnectivityFull = 4,     // the internet
};

// Full is connected, limited or portal local only, local not connected, and
// a value the monitor did not have when this was written a failed query.
int InternetStateFromConnectivity(int connectivity);

// The network-list service's connectivity flags (NLM_CONNECTIVITY) that mean
// a local network or subnet: IPv4 subnet, IPv4 local network, IPv6 subnet,
// IPv6 local network.
inline constexpr unsigned LocalNetworkConnectivityMask = 0x330;

// The network-list service's answers: whether the machine is connected to
// the internet, and the connectivity flags, each nothing when that question
// failed (the flags are only asked when the first answer is not yes).
// Connected gives connected; otherwise any flag of the local mask gives
// local only; otherwise a no gives not connected, and a failed question a
// failed query.
int InternetStateFromNetworkList(std::optional<bool> connectedToInternet, std::optional<unsigned> connectivity);

// Asks the operating system (or gives the answer a test forced).
//  - Linux: returns at once: the monitor is loaded on the first call (not at
//    start-up: few sessions ever ask) and keeps its state up to date from
//    then on through the GUI thread's event loop, so call it from the GUI
//    thread.
//  - Windows: asks the network-list service afresh each time, with COM
//    initialised on the calling thread for the question.
int QueryInternetState();

// The operating system's answer, without a forced one.
int SystemInternetState();

// Tests force an answer; std::nullopt asks the real monitor again.
void ForceInternetStateForTesting(std::optional<int> state);
