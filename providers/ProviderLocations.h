#pragma once
// Where the provider listing and the token check look for token providers:
// the administrator's provider registry folder (on Windows the registry key
// below HKEY_LOCAL_MACHINE), p11-kit's configuration and module folders, and
// the vendors' install paths (on Windows neither: nothing is looked for
// there). Made with this machine's places by default; a test makes one over
// folders of its own.
#include <filesystem>
#include <vector>

#include "platform/P11KitModules.h"
#include "platform/ProviderRegistry.h"
#include "providers/VendorModules.h"

struct ProviderLocations {
    std::filesystem::path registry = InstalledProviders().location();
    P11KitPaths p11kit;
    std::vector<VendorModule> vendors = VendorModuleTable();
};
