/*
 * Walks getifaddrs' list, handing each entry's address, possibly null, to take; the unique_ptr
 * frees the list on every exit.
 */
#include <ifaddrs.h>

#include <memory>

#include "platform/LocalAddressCalls.h"

void ForEachInterfaceAddress(const std::function<void(const sockaddr*)>& take)
{
    ifaddrs* found = nullptr;
    if (getifaddrs(&found) != 0)
        return;
    const std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> list(found, &freeifaddrs);
    for (const ifaddrs* entry = list.get(); entry; entry = entry->ifa_next)
        take(entry->ifa_addr);
}
