// The machine's network state: how the network information service's
// reachability becomes the four states the login flow and the connection test
// act on, and the real query on this machine.
#include "platform/NetworkState.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

using Reachability = QNetworkInformation::Reachability;

TEST(NetworkState, ReachabilityMapsToTheFourStates)
{
    const struct {
        Reachability reachability;
        int state;
    } cases[] = {
        {Reachability::Online, InternetConnected},
        {Reachability::Disconnected, InternetDisconnected},
        {Reachability::Local, InternetLocalOnly},
        {Reachability::Site, InternetLocalOnly},
        {Reachability::Unknown, InternetQueryFailed},
        {static_cast<Reachability>(99), InternetQueryFailed},  // a value of a later toolkit
    };
    for (const auto& c : cases)
        EXPECT_EQ(InternetStateFromReachability(c.reachability), c.state) << static_cast<int>(c.reachability);
}

TEST(NetworkState, RealQueryAnswersWhatTheServiceReports)
{
    ForceInternetStateForTesting(std::nullopt);
    const int state = QueryInternetState();
    ASSERT_NE(QNetworkInformation::instance(), nullptr) << "no network information backend could be loaded";
    EXPECT_EQ(state, InternetStateFromReachability(QNetworkInformation::instance()->reachability()));
    // A second query answers at once from the loaded service.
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
