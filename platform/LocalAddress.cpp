#include "platform/LocalAddress.h"

#include <algorithm>

namespace {

AddressLookup& CurrentLookup()
{
    static AddressLookup lookup {SystemHostNameAddresses, SystemInterfaceAddresses};
    return lookup;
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
    return fromHostName;
}

void SetAddressLookup(AddressLookup lookup)
{
    CurrentLookup() = AddressLookup {lookup.HostNameAddresses ? lookup.HostNameAddresses : SystemHostNameAddresses,
                                     lookup.InterfaceAddresses ? lookup.InterfaceAddresses : SystemInterfaceAddresses};
}
