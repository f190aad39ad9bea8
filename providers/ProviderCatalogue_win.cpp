#include "providers/ProviderCatalogue.h"
#include "providers/ProviderTables.h"

const ProviderMap ProviderModuleMap = WindowsProviderTable();

// A relative image path gives a relative module path, which the loader
// refuses (platform/LibraryLoader.h): the entry is shown as refused rather
// than left out.
const ModulePathRules& PlatformModulePathRules()
{
    return WindowsModulePathRules();
}
