#include "platform/NetworkState.h"

#include <dlfcn.h>

#include "log/Log.h"

namespace {

// GIO's network monitor, loaded when first asked. Linking it (or the
// toolkit's network module, which wraps the same monitor) would load a dozen
// libraries into every start for a question few sessions ask.
struct NetworkMonitor {
    void* (*getDefault)() = nullptr;  // g_network_monitor_get_default
    int (*connectivity)(void*) = nullptr;  // g_network_monitor_get_connectivity
    void* monitor = nullptr;
};

NetworkMonitor LoadMonitor()
{
    NetworkMonitor api;
    // A system library by its soname, found as a linked one would be. Never
    // closed: the monitor's sources stay attached to the event loop.
    void* gio = ::dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!gio)
        return api;
    api.getDefault = reinterpret_cast<void* (*)()>(::dlsym(gio, "g_network_monitor_get_default"));
    api.connectivity = reinterpret_cast<int (*)(void*)>(::dlsym(gio, "g_network_monitor_get_connectivity"));
    if (api.getDefault && api.connectivity)
        api.monitor = api.getDefault();  // owned by GIO for the rest of the process
    return api;
}

const NetworkMonitor& Monitor()
{
    static const NetworkMonitor monitor = LoadMonitor();
    return monitor;
}

}  // namespace

int SystemInternetState()
{
    const NetworkMonitor& monitor = Monitor();
    if (!monitor.monitor) {
        LogInfo("No network information backend available");
        return InternetQueryFailed;
    }
    return InternetStateFromConnectivity(monitor.connectivity(monitor.monitor));
}
