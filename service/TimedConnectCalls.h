#pragma once
// The system's own calls under TimedConnect.cpp's walk over a name's
// addresses, one per OS (TimedConnect_unix.cpp, TimedConnect_win.cpp).
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "base/SocketApi.h"
#include "base/SocketHandle.h"

// One address of the name, as the socket calls take it.
struct ConnectAddress {
    int Family = 0;
    int Protocol = 0;
    const sockaddr* Address = nullptr;
    std::size_t Length = 0;
};

// What the resolver answered: the addresses in its order, which point into
// its own list (freed with the last copy of this object), or why there are
// none.
struct ResolvedAddresses {
    std::shared_ptr<const void> List;
    std::vector<ConnectAddress> Addresses;
    std::string Error;
};

// host:port, a name or a numeric address, IPv4 or IPv6.
ResolvedAddresses ResolveForConnect(const char* host, int port);

// What the resolver is asked, in either system's structure (addrinfo,
// ADDRINFOW): stream sockets of any family, the port given as a number.
template <typename AddressInfo>
AddressInfo ConnectHints()
{
    AddressInfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    return hints;
}

// The resolver's list, of either system's structure (addrinfo, ADDRINFOW),
// taken over with the call that frees it.
template <typename AddressInfo, typename Free>
ResolvedAddresses TakeAddressList(AddressInfo* list, Free free)
{
    ResolvedAddresses resolved;
    if (list)
        resolved.List = std::shared_ptr<const void>(list, free);
    for (const AddressInfo* a = list; a; a = a->ai_next)
        resolved.Addresses.push_back(
            {a->ai_family, a->ai_protocol, a->ai_addr, static_cast<std::size_t>(a->ai_addrlen)});
    return resolved;
}

// A socket for the address that does not block, is not inherited by child
// processes, and sends each piece at once (no wait for the acknowledgement
// of the one before); empty when none can be made (LastSocketError() tells
// why).
SocketHandle OpenConnectSocket(const ConnectAddress& address);

struct ConnectOutcome {
    int Error = 0;          // 0 when connected, else the socket error code
    bool TimedOut = false;  // the deadline passed first
};

// Connects the socket to the address, waiting no longer than deadline.
ConnectOutcome ConnectBefore(NativeSocket socket, const ConnectAddress& address,
                             std::chrono::steady_clock::time_point deadline);
