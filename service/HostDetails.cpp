/*
 * Collects the OS description and the local IPv4 address that are sent with the download request;
 * a failed address lookup is reported to the user through the UI port.
 */
#include "service/HostDetails.h"

#include "session/UiPort.h"
#include "log/Log.h"
#include "platform/LocalAddress.h"
#include "platform/OsVersion.h"

#include <optional>

std::string FormatHostOsDescription(const std::string& name, int major, int minor)
{
    // For example, name "Debian" with 6 and 1 gives "Debian~6.1".
    return name + "~" + std::to_string(major) + "." + std::to_string(minor);
}

std::string GetHostOsDescription()
{
    const OsVersion version = QueryOsVersion();
    std::string text = FormatHostOsDescription(version.Name, version.Major, version.Minor);
    LogInfoText(text);
    return text;
}

std::string GetLocalIpAddress()
{
    const std::optional<std::string> address = LocalIpv4Address();
    if (!address) {
        Ui().ShowMessage("Failed to get the host information.", MessageIcon::None);
        return {};
    }
    return *address;
}
