// The network state on Windows: the network-list service asked through COM,
// on a thread of either apartment, answers one of the four states.
#include "platform/NetworkState.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

namespace {

bool IsState(int state)
{
    return state >= InternetConnected && state <= InternetQueryFailed;
}

TEST(WindowsNetworkState, QueryAnswersOneOfTheFourStatesInEitherApartment)
{
    ForceInternetStateForTesting(std::nullopt);
    // This thread as a GUI thread is: the toolkit puts it in a single-
    // threaded apartment before the query.
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    const int state = QueryInternetState();
    EXPECT_TRUE(IsState(state)) << state;
    RecordProperty("InternetState", state);
    std::printf("network-list service answers %d\n", state);
    EXPECT_EQ(QueryInternetState(), state) << "the apartment must survive the first query";
    ::CoUninitialize();

    // A thread that COM never saw, and one in the multithreaded apartment
    // (where the single-threaded one cannot be entered).
    int fresh = -1;
    int multithreaded = -1;
    std::thread([&] { fresh = QueryInternetState(); }).join();
    std::thread([&] {
        ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        multithreaded = QueryInternetState();
        ::CoUninitialize();
    }).join();
    EXPECT_TRUE(IsState(fresh)) << fresh;
    EXPECT_TRUE(IsState(multithreaded)) << multithreaded;
    EXPECT_EQ(fresh, state);
    EXPECT_EQ(multithreaded, state);

    ForceInternetStateForTesting(InternetLocalOnly);
    EXPECT_EQ(QueryInternetState(), InternetLocalOnly);
    ForceInternetStateForTesting(std::nullopt);
}

}  // namespace
