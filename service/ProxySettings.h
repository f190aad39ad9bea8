#pragma once
// The HTTP proxy for the service calls, as entered in the proxy dialog and kept
// in memory only. Every call hands these to the transport when Port is above
// 0; a port of 0 or below leaves the transport as it was (a proxy handed over
// by an earlier call stays in force).
#include <string>

#include "session/SecretText.h"

struct ProxySettings {
    std::string Host;
    int Port = 0;
    std::string UserName;
    SecretText Password;  // a secret: never logged or shown
};

// The process-wide settings.
ProxySettings& TheProxySettings();
