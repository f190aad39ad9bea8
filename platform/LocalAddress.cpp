#include "platform/LocalAddress.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

std::optional<std::string> LastHostIpv4Address()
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

    std::string last;
    int walked = 0;
    for (const addrinfo* entry = list.get(); entry && walked < 10; entry = entry->ai_next, ++walked) {
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
        char dotted[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, &address->sin_addr, dotted, sizeof dotted))
            last = dotted;
    }
    if (last.empty())
        return std::nullopt;
    return last;
}
