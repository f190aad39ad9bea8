#include "platform/LocalAddress.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace {

std::string Dotted(const sockaddr* address)
{
    char dotted[INET_ADDRSTRLEN] = {};
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    return inet_ntop(AF_INET, &v4->sin_addr, dotted, sizeof dotted) ? std::string(dotted) : std::string();
}

}  // namespace

std::optional<std::vector<std::string>> SystemHostNameAddresses()
{
    char hostName[128] = {};
    if (gethostname(hostName, sizeof hostName - 1) != 0)
        return std::nullopt;

    addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;  // one entry per address, not per socket type
    addrinfo* found = nullptr;
    if (getaddrinfo(hostName, nullptr, &hints, &found) != 0 || !found)
        return std::nullopt;
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, &freeaddrinfo);

    std::vector<std::string> addresses;
    for (const addrinfo* entry = list.get(); entry; entry = entry->ai_next) {
        if (std::string dotted = Dotted(entry->ai_addr); !dotted.empty())
            addresses.push_back(std::move(dotted));
    }
    return addresses;
}

std::vector<std::string> SystemInterfaceAddresses()
{
    ifaddrs* found = nullptr;
    if (getifaddrs(&found) != 0)
        return {};
    const std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> list(found, &freeifaddrs);
    std::vector<std::string> addresses;
    for (const ifaddrs* entry = list.get(); entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        if (std::string dotted = Dotted(entry->ifa_addr); !dotted.empty())
            addresses.push_back(std::move(dotted));
    }
    return addresses;
}

bool IsLoopbackIpv4(const std::string& dotted)
{
    in_addr address {};
    return inet_pton(AF_INET, dotted.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}
