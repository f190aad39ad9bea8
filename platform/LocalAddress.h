#pragma once
// The IPv4 address by which this computer names itself to the service.
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Where the addresses come from. Tests put their own lookups in.
struct AddressLookup {
    // The IPv4 addresses the host name resolves to, dotted, in the
    // resolver's order; nothing when the name cannot be read or resolved.
    std::function<std::optional<std::vector<std::string>>()> HostNameAddresses;
    // The IPv4 addresses of the network interfaces, dotted, in the order the
    // system lists them.
    std::function<std::vector<std::string>()> InterfaceAddresses;
};

// The last of at most the first 10 addresses of the host name, when that is
// a real address. On a usual Linux machine the host name maps to a loopback
// address (127.0.1.1 or 127.0.0.1), which tells the service nothing: then the
// first interface address that is not a loopback one. A loopback address only
// when the machine has nothing else; nothing when there is no address at all.
std::optional<std::string> LocalIpv4Address();

bool IsLoopbackIpv4(const std::string& dotted);

// The system's own lookups, which LocalIpv4Address uses unless a test put
// others in. The host name is read into 128 bytes and resolved to IPv4
// addresses; the interfaces are getifaddrs()'s on Unix and the adapter list
// (GetAdaptersAddresses) on Windows, where Windows Sockets is started for the
// process first.
std::optional<std::vector<std::string>> SystemHostNameAddresses();
std::vector<std::string> SystemInterfaceAddresses();

// Test seam; a lookup with empty functions restores the system's.
void SetAddressLookup(AddressLookup lookup);
