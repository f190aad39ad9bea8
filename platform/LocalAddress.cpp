/*
 * Chooses the IPv4 address this computer gives for itself: the host name's resolved addresses are
 * tried first, and the interface list is the fallback when those are missing or loopback. Both
 * lists come from a shared AddressLookup built on first use. SetAddressLookup replaces that
 * lookup, and AddIpv4 turns the system's socket addresses into dotted text.
 */
#include "platform/LocalAddress.h"

#include <algorithm>
#include <memory>

#include "base/SocketApi.h"
#include "base/SocketsLibrary.h"
#include "platform/LocalAddressCalls.h"

namespace {

AddressLookup& CurrentLookup()
{
    static AddressLookup lookup {SystemHostNameAddresses, SystemInterfaceAddresses};
    return lookup;
}

// Appends the dotted form of an IPv4 address; nothing for another family or
// one that cannot be written.
void AddIpv4(const sockaddr* address, std::vector<std::string>& addresses)
{
    if (!address || address->sa_family != AF_INET)
        return;
    char dotted[INET_ADDRSTRLEN] = {};
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    if (::inet_ntop(AF_INET, &v4->sin_addr, dotted, sizeof dotted))
        addresses.emplace_back(dotted);
}

}  // namespace

std::optional<std::string> LocalIpv4Address()
{
    const AddressLookup& lookup = CurrentLookup();
    std::optional<std::string> fromHostName;
    if (const auto addresses = lookup.HostNameAddresses(); addresses && !addresses->empty()) {
        // The last of the first ten listed.
        fromHostName = (*addresses)[std::min<std::size_t>(addresses->size(), 10) - 1];
        if (!IsLoopbackIpv4(*fromHostName))
            return fromHostName;
    }
    for (const std::string& address : lookup.InterfaceAddresses()) {
        if (!IsLoopbackIpv4(address))
            return address;
    }
    // Reached only when the host name gave no address or a loopback one, so this is empty or
    // loopback.
    return fromHostName;
}

void SetAddressLookup(AddressLookup lookup)
{
    // An empty member falls back to the system's function, so a test may replace just one lookup.
    CurrentLookup() = AddressLookup {lookup.HostNameAddresses ? lookup.HostNameAddresses : SystemHostNameAddresses,
                                     lookup.InterfaceAddresses ? lookup.InterfaceAddresses : SystemInterfaceAddresses};
}

std::optional<std::vector<std::string>> SystemHostNameAddresses()
{
    if (StartSocketsForProcess() != 0)
        return std::nullopt;
    char hostName[128] = {};
    // Passing one byte less keeps the zeroed last byte as a terminator for a truncated name.
    if (::gethostname(hostName, sizeof hostName - 1) != 0)
        return std::nullopt;

    addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;  // one entry per address, not per socket type
    addrinfo* found = nullptr;
    if (::getaddrinfo(hostName, nullptr, &hints, &found) != 0 || !found)
        return std::nullopt;
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, &freeaddrinfo);

    std::vector<std::string> addresses;
    for (const addrinfo* entry = list.get(); entry; entry = entry->ai_next)
        AddIpv4(entry->ai_addr, addresses);
    return addresses;
}

std::vector<std::string> SystemInterfaceAddresses()
{
    std::vector<std::string> addresses;
    ForEachInterfaceAddress([&addresses](const sockaddr* address) { AddIpv4(address, addresses); });
    return addresses;
}

bool IsLoopbackIpv4(const std::string& dotted)
{
    StartSocketsForProcess();  // on Windows the address conversion is part of the sockets library
    in_addr address {};
    return ::inet_pton(AF_INET, dotted.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}
