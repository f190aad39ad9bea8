#pragma once
// What the download request tells the service about this computer.
#include <string>

// "<system name>~<major>.<minor>": the distribution's name and the kernel's
// release numbers, e.g. "Debian GNU/Linux 12 (bookworm)~6.1". Logged.
std::string GetHostOsDescription();
std::string FormatHostOsDescription(const std::string& name, int major, int minor);

// The last IPv4 address (of at most the first 10) that the host name resolves
// to, dotted. When the host name cannot be resolved: the message "Failed to get
// the host information." and empty text.
std::string GetLocalIpAddress();
