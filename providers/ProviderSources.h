#pragma once
// Where the provider listing finds token providers on Linux, as one list of
// entries: the administrator's provider registry (platform/ProviderRegistry.h),
// the modules registered with p11-kit (platform/P11KitModules.h) and the
// vendors' install paths (providers/VendorModules.h); on Windows the
// registry's provider list alone (the other two give nothing there). Each
// entry says which supported provider it stands for and which module to try,
// or why it is not tried. Only the nine supported provider names are ever
// listed.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "providers/ProviderCatalogue.h"
#include "providers/ProviderLocations.h"

enum class ProviderSourceKind { RegistryFile, P11Kit, VendorPath };

struct ProviderSourceEntry {
    ProviderSourceKind kind = ProviderSourceKind::RegistryFile;
    std::string origin;          // what the source calls it: registry name, p11-kit module name, install path
    std::wstring providerName;   // the name it is listed under; empty when it is no supported provider
    std::wstring modulePath;     // the module to try; empty when there is none
    std::string skipped;         // why it is not tried; empty when it is
};

struct ProviderSources {
    std::vector<ProviderSourceEntry> entries;  // registry first, then p11-kit, then vendor paths
    std::vector<std::string> notes;            // about a source as a whole
    bool registryUnavailable = false;          // the registry could not be opened or is empty
};

// The entries of one provider registry under the given path rules (the
// Windows walk's filter, table lookup and path rules); nothing when the
// registry cannot be opened or lists no provider.
std::optional<std::vector<ProviderSourceEntry>> RegistryEntries(const ProviderRegistry& registry,
                                                               const ModulePathRules& rules);

// The entries for p11-kit's registered modules: a module is a supported
// provider when its x-quillet-provider option names one exactly, or else
// when its file name is a supported provider's Linux module.
std::vector<ProviderSourceEntry> P11KitEntries(const P11KitListing& listing, const ProviderMap& supported,
                                               const std::vector<VendorModule>& vendorTable);

// The entries for vendor install paths that exist on this machine.
std::vector<ProviderSourceEntry> VendorPathEntries(const std::vector<VendorModule>& vendorTable);

// All three sources as found at the given locations.
ProviderSources CollectProviderSources(const ProviderLocations& locations);

// Tells whether the module at a path shows at least one slot with a token.
using ModuleProbe = std::function<bool(const std::wstring& modulePath)>;

// Tries every entry that names a module (each module file once) and
// adds (provider name, module path) to listing for those whose module shows
// a token, never overwriting a name already there.
void ListFromSources(const std::vector<ProviderSourceEntry>& entries, const ModuleProbe& probe,
                     ProviderMap& listing);

// The same walk over one registry alone, under the given path rules.
void ListTokenProviders(const ProviderRegistry& registry, const ModulePathRules& rules, const ModuleProbe& probe,
                        ProviderMap& listing);

// Texts shared by the listing and the token check.
std::string SourceKindText(ProviderSourceKind kind);
