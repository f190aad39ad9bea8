/*
 * Constructed on first use and shared by every caller in the process.
 */
#include "service/ProxySettings.h"

ProxySettings& TheProxySettings()
{
    static ProxySettings settings;
    return settings;
}
