#pragma once
// The machine's own view of its network connection, as the desktop's network
// information service reports it. Used by the login flow (to tell an outdated
// version from a missing connection) and by the connection test.
#include <QNetworkInformation>

#include <optional>

// Results of QueryInternetState.
enum InternetState : int {
    InternetConnected = 0,     // connected to the internet
    InternetDisconnected = 1,  // not connected
    InternetLocalOnly = 2,     // a local network or subnet only
    InternetQueryFailed = 3,   // no network information service, or it does not know
};

// The service's reachability as one of the states above: online is
// connected, a site or local network counts as local only, and a service that
// does not know (or a value it did not have when this was written) as a
// failed query.
int InternetStateFromReachability(QNetworkInformation::Reachability reachability);

// Asks the network information service. Returns at once: the service is loaded
// on the first call and keeps its state up to date from then on. Call it from
// the GUI thread (the service object lives there).
int QueryInternetState();

// Tests force an answer; std::nullopt asks the real service again.
void ForceInternetStateForTesting(std::optional<int> state);
