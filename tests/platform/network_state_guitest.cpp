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

// The network-list service's two answers (Windows): a yes wins; otherwise
// any local-network flag; otherwise the first answer, when there was one.
TEST(NetworkState, NetworkListAnswersMapToTheFourStates)
{
    constexpr unsigned ipv4Internet = 0x40, ipv4Subnet = 0x10, ipv4Local = 0x20, ipv6Subnet = 0x100,
                       ipv6Local = 0x200, ipv4NoTraffic = 0x1;
    const struct {
        std::optional<bool> connected;
        std::optional<unsigned> flags;
        int state;
    } cases[] = {
        {true, std::nullopt, InternetConnected},
        {false, std::nullopt, InternetDisconnected},
        {false, 0u, InternetDisconnected},
        {false, ipv4NoTraffic | ipv4Internet, InternetDisconnected},
        {false, ipv4Subnet, InternetLocalOnly},
        {false, ipv4Local, InternetLocalOnly},
        {false, ipv6Subnet, InternetLocalOnly},
        {false, ipv6Local | ipv4NoTraffic, InternetLocalOnly},
        {std::nullopt, ipv4Subnet, InternetLocalOnly},
        {std::nullopt, ipv4Internet, InternetQueryFailed},
        {std::nullopt, std::nullopt, InternetQueryFailed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InternetStateFromNetworkList(c.connected, c.flags), c.state)
            << (c.connected ? int(*c.connected) : -1) << " " << (c.flags ? int(*c.flags) : -1);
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
