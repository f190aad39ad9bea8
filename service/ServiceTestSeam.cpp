/*
 * Test hooks on the process-wide server profile, proxy settings and service proxy: they replace
 * one server kind's base URL, reset all three to defaults, and shorten or scale the proxy's time
 * bounds.
 */
#include "service/ServiceTestSeam.h"

#include "service/ProxySettings.h"
#include "service/ServiceProxy.h"

void PointServerAt(ServerKind kind, const std::string& baseUrl)
{
    ServerProfile& profile = TheServerProfile();
    switch (kind) {
    case ServerKind::Internal:
        profile.InternalBaseUrl = baseUrl;
        break;
    case ServerKind::Test:
        profile.TestBaseUrl = baseUrl;
        break;
    case ServerKind::Production:
        profile.ProductionBaseUrl = baseUrl;
        break;
    }
}

void ResetServiceForTesting()
{
    TheServerProfile() = ServerProfile();
    TheProxySettings() = ProxySettings();
    // Without this, a kept endpoint would outlive the restored profile, because only the first
    // call reads the profile's endpoint.
    TheServiceProxy().ResetEndpointForTesting();
}

void SetServiceTimeoutsForTesting(int connectSeconds, int ioSeconds)
{
    TheServiceProxy().SetTimeoutsForTesting(connectSeconds, ioSeconds);
}

void SetServiceTimeScaleForTesting(double scale)
{
    TheServiceProxy().SetTimeScaleForTesting(scale);
}
