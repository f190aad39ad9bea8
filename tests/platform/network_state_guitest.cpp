// The machine's network state: how the network monitor's connectivity
// becomes the four states the login flow and the connection test act on, and
// the real query on this machine.
#include "platform/NetworkState.h"

#include <gtest/gtest.h>

#include <QNetworkInformation>

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

TEST(NetworkState, ConnectivityMapsToTheFourStates)
{
    const struct {
        int connectivity;
        int state;
    } cases[] = {
        {ConnectivityFull, InternetConnected},
        {ConnectivityLocal, InternetDisconnected},
        {ConnectivityLimited, InternetLocalOnly},
        {ConnectivityPortal, InternetLocalOnly},
        {0, InternetQueryFailed},
        {99, InternetQueryFailed},  // a value of a later monitor
        {-1, InternetQueryFailed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InternetStateFromConnectivity(c.connectivity), c.state) << c.connectivity;
}

// The toolkit's GLib backend reads the same monitor; its reachability, mapped
// as the program always has, is the answer the program must give.
int StateFromToolkit(QNetworkInformation::Reachability reachability)
{
    using R = QNetworkInformation::Reachability;
    switch (reachability) {
    case R::Online:
        return InternetConnected;
    case R::Disconnected:
        return InternetDisconnected;
    case R::Site:
    case R::Local:
        return InternetLocalOnly;
    case R::Unknown:
        break;
    }
    return InternetQueryFailed;
}

TEST(NetworkState, RealQueryAnswersWhatTheToolkitReports)
{
    ForceInternetStateForTesting(std::nullopt);
    const int state = QueryInternetState();
    EXPECT_NE(state, InternetQueryFailed) << "the network monitor could not be loaded";
    if (QNetworkInformation::loadBackendByName(QStringLiteral("glib")))
        EXPECT_EQ(state, StateFromToolkit(QNetworkInformation::instance()->reachability()));
    else
        ADD_FAILURE() << "the toolkit's GLib network information backend is missing";
    // A second query answers at once from the loaded monitor.
    EXPECT_EQ(QueryInternetState(), state);

    ForceInternetStateForTesting(InternetLocalOnly);
    EXPECT_EQ(QueryInternetState(), InternetLocalOnly);
    ForceInternetStateForTesting(std::nullopt);
}

// Run by the test below in a network namespace of its own, where only a
// loopback device exists (and is down).
TEST(NetworkState, DISABLED_InsideAnEmptyNetworkNamespace)
{
    EXPECT_EQ(QueryInternetState(), InternetDisconnected);
}

TEST(NetworkState, MachineWithoutANetworkIsNotConnected)
{
    if (std::system("unshare -n true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "cannot make a network namespace here (needs root and unshare)";
    const std::string command =
        "unshare -n /proc/" + std::to_string(::getpid()) +
        "/exe --gtest_also_run_disabled_tests "
        "--gtest_filter=NetworkState.DISABLED_InsideAnEmptyNetworkNamespace >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
