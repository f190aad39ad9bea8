#include "platform/LocalAddress.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <memory>

#include "base/SocketsLibrary.h"

namespace {

std::string Dotted(const sockaddr* address)
{
    char dotted[INET_ADDRSTRLEN] = {};
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    return ::inet_ntop(AF_INET, &v4->sin_addr, dotted, sizeof dotted) ? std::string(dotted) : std::string();
}

}  // namespace

std::optional<std::vector<std::string>> SystemHostNameAddresses()
{
    if (StartSocketsForProcess() != 0)
        return std::nullopt;
    char hostName[128] = {};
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
    for (const addrinfo* entry = list.get(); entry; entry = entry->ai_next) {
        if (std::string dotted = Dotted(entry->ai_addr); !dotted.empty())
            addresses.push_back(std::move(dotted));
    }
    return addresses;
}

std::vector<std::string> SystemInterfaceAddresses()
{
    // The list's size is known only by asking; an adapter that comes up
    // between the two questions makes the second one ask for more room.
    constexpr ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    ULONG size = 16 * 1024;
    std::unique_ptr<unsigned char[]> buffer;
    ULONG status = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 4 && status == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer = std::make_unique<unsigned char[]>(size);
        status = ::GetAdaptersAddresses(AF_INET, flags, nullptr,
                                        reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get()), &size);
    }
    if (status != NO_ERROR)
        return {};
    std::vector<std::string> addresses;
    for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.get()); adapter;
         adapter = adapter->Next) {
        for (const IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter->FirstUnicastAddress; unicast;
             unicast = unicast->Next) {
            const sockaddr* address = unicast->Address.lpSockaddr;
            if (!address || address->sa_family != AF_INET)
                continue;
            if (std::string dotted = Dotted(address); !dotted.empty())
                addresses.push_back(std::move(dotted));
        }
    }
    return addresses;
}

bool IsLoopbackIpv4(const std::string& dotted)
{
    StartSocketsForProcess();  // the address conversion is part of the library
    in_addr address {};
    return ::inet_pton(AF_INET, dotted.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}
