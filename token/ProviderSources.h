#pragma once
// Where the provider listing finds token providers on Linux, as one list of
// entries: the administrator's provider registry (platform/ProviderRegistry.h),
// the modules registered with p11-kit (platform/P11KitModules.h) and the
// vendors' install paths (token/VendorModules.h). Each entry says which
// supported provider it stands for and which module to try, or why it is not
// tried. Only the nine supported provider names are ever listed.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "token/ProviderCatalogue.h"

class ProviderRegistry;
struct P11KitListing;
struct VendorModule;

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

// All three sources as this machine has them.
ProviderSources CollectProviderSources();

// The module file of a path with links and "." / ".." resolved, so that one
// module reached through several paths is tried once; the path itself when
// it cannot be resolved.
std::filesystem::path ResolvedModulePath(const std::wstring& modulePath);

// Which file a module path reaches, as the loader tells libraries apart:
// device and inode (one stat, however many links lead there); when the path
// reaches no file, its resolved form.
struct ModuleIdentity {
    unsigned long long device = 0, inode = 0;
    std::filesystem::path unreachable;
    auto operator<=>(const ModuleIdentity&) const = default;
};
ModuleIdentity IdentifyModule(const std::wstring& modulePath);

// Tries every entry that names a module (each module file once) and
// adds (provider name, module path) to listing for those whose module shows
// a token, never overwriting a name already there.
void ListFromSources(const std::vector<ProviderSourceEntry>& entries, const ModuleProbe& probe,
                     ProviderMap& listing);

// Test seam: the vendor table CollectProviderSources uses; null restores the
// built-in one.
void UseVendorModuleTable(const std::vector<VendorModule>* table);

// Texts shared by the listing and the token check.
std::string SourceKindText(ProviderSourceKind kind);
