#pragma once
// The IPv4 address by which this computer names itself.
#include <optional>
#include <string>

// Resolves the host name to its IPv4 addresses and returns the last of at
// most the first 10 listed, dotted; nothing when the name cannot be read or
// resolved.
std::optional<std::string> LastHostIpv4Address();
