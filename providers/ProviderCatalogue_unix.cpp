/*
 * The Linux side of the provider catalogue. The module table is the Linux one, and module paths
 * use '/', the architecture's system library folder and ".so", and they must be absolute.
 */
#include "providers/ProviderCatalogue.h"
#include "providers/ProviderTables.h"

namespace {

#if defined(__x86_64__)
constexpr const wchar_t* SystemLibraryDirectory = L"/usr/lib/x86_64-linux-gnu/";
#elif defined(__aarch64__)
constexpr const wchar_t* SystemLibraryDirectory = L"/usr/lib/aarch64-linux-gnu/";
#else
constexpr const wchar_t* SystemLibraryDirectory = L"/usr/lib/";
#endif

}  // namespace

const ProviderMap ProviderModuleMap = LinuxProviderTable();

const ModulePathRules& PlatformModulePathRules()
{
    static const ModulePathRules rules{L'/', SystemLibraryDirectory, ".so", &ProviderModuleMap, true};
    return rules;
}
