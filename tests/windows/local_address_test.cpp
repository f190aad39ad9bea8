// The local address on Windows: the host name's IPv4 addresses through
// getaddrinfo and the adapters' through GetAdaptersAddresses, with the same
// rule as elsewhere.
#include "platform/LocalAddress.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// inet_pton returns 1 only for a complete dotted-decimal IPv4 address, so "127.0.0", host names
// and IPv6 text are rejected.
bool IsDottedIpv4(const std::string& text)
{
    in_addr address {};
    return ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

// Every address from the host name and from the adapters must be dotted IPv4, as must the chosen
// one; a host name that does not resolve fails the test at once.
TEST(WindowsLocalAddress, SystemLookupsGiveDottedIpv4)
{
    SetAddressLookup({});
    const auto fromName = SystemHostNameAddresses();
    const auto fromAdapters = SystemInterfaceAddresses();
    ASSERT_TRUE(fromName.has_value()) << "the host name did not resolve";
    EXPECT_FALSE(fromName->empty());
    for (const std::string& address : *fromName)
        EXPECT_TRUE(IsDottedIpv4(address)) << address;
    for (const std::string& address : fromAdapters)
        EXPECT_TRUE(IsDottedIpv4(address)) << address;

    const std::optional<std::string> chosen = LocalIpv4Address();
    ASSERT_TRUE(chosen.has_value());
    EXPECT_TRUE(IsDottedIpv4(*chosen)) << *chosen;
    std::printf("local address %s\n", chosen->c_str());
    // A loopback address only when the machine has nothing else.
    bool somethingElse = false;
    // Both lists are scanned for any address outside loopback; only when one exists is a loopback
    // choice a failure.
    for (const std::string& address : fromAdapters)
        somethingElse = somethingElse || !IsLoopbackIpv4(address);
    for (const std::string& address : *fromName)
        somethingElse = somethingElse || !IsLoopbackIpv4(address);
    if (somethingElse) {
        EXPECT_FALSE(IsLoopbackIpv4(*chosen)) << *chosen;
    }
}

TEST(WindowsLocalAddress, LoopbackTest)
{
    const struct {
        const char* text;
        bool loopback;
    } cases[] = {
        {"127.0.0.1", true}, {"127.255.0.9", true}, {"10.0.0.1", false},
        {"128.0.0.1", false}, {"127.0.0", false}, {"", false}, {"localhost", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsLoopbackIpv4(c.text), c.loopback) << c.text;
}

}  // namespace
