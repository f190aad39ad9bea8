#pragma once
// What the download request tells the service about this computer.
#include <string>

// "<system name>~<major>.<minor>": the distribution's name and the kernel's
// release numbers, e.g. "Debian GNU/Linux 12 (bookworm)~6.1". Logged.
std::string GetHostOsDescription();
std::string FormatHostOsDescription(const std::string& name, int major, int minor);

// The IPv4 address sent as strIPAddress, dotted: the last (of at most the
// first 10) that the host name resolves to, unless that is a loopback address;
// then the first interface address that is not (see LocalIpv4Address). When
// there is no address at all: the message "Failed to get the host
// information." and empty text.
std::string GetLocalIpAddress();
