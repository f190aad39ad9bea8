/*
 * On Linux the installed registry delegates to a DirectoryProviderRegistry over location_,
 * defaulting to QUILLET_PROVIDER_REGISTRY_DIR.
 */
#include "platform/ProviderRegistry.h"

ProviderRegistrySnapshot InstalledProviderRegistry::Read() const
{
    return DirectoryProviderRegistry(location_).Read();
}

std::string InstalledProviderRegistry::Describe() const
{
    return "provider registry " + location_.string();
}

InstalledProviderRegistry InstalledProviders()
{
    return InstalledProviderRegistry(QUILLET_PROVIDER_REGISTRY_DIR);
}
