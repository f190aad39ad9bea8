#pragma once
// The catalogue of supported token providers: which PKCS#11 module file
// belongs to which provider, the rules that turn a registered image path
// into a module path, and what the last provider listing found.
//
// A provider from the platform's provider registry (platform/ProviderRegistry.h)
// is listed only when the registry names it with an image path and the table
// below names its module file; the module then lies in the image path's
// directory under that file name. On Linux the listing also takes the
// modules registered with p11-kit and the vendors' install paths
// (providers/ProviderSources.h); only the supported names are ever listed.
#include <map>
#include <optional>
#include <string>
#include <vector>

// Ordered by plain comparison of character codes (upper case before lower).
using ProviderMap = std::map<std::wstring, std::wstring>;

// Provider name -> module file name, for this platform (nine rows).
extern const ProviderMap ProviderModuleMap;

// Provider name (as the registry gives it) -> full module path; filled by
// the provider listing (PKCS11Manager::GetTokenListingName), emptied by the
// window before each listing.
extern ProviderMap TokenListingMap;

// Providers whose module did not answer within the module time limit in the
// last listing, in source order, with the module call it hangs in; filled by
// the provider listing.
struct UnansweredProvider {
    std::wstring name;
    std::string call;
};
extern std::vector<UnansweredProvider> UnansweredProviders;

// The module file name of the first table key, in key order, that contains
// name; empty text when none does.
std::wstring GetModuleForProvider(const std::wstring& name);
std::wstring GetModuleForProvider(const std::wstring& name, const ProviderMap& table);

// The path conventions of a platform, kept as data so the same rules serve
// both.
struct ModulePathRules {
    wchar_t separator;
    std::wstring systemDirectory;  // put in front of a bare file name; ends in the separator
    std::string librarySuffix;     // an image path without it is not a library
    const ProviderMap* table;
    bool requireAbsolute;  // refuse module paths relative to the working directory
};
const ModulePathRules& WindowsModulePathRules();  // '\', C:\Windows\system32\, ".dll"
const ModulePathRules& PlatformModulePathRules();  // '/', the system library directory, ".so"

// The module path for a provider whose registered image path is imagePath
// and whose module file is moduleFile; nothing when the image path is not a
// library, has no file name or (on this platform) is not absolute.
std::optional<std::wstring> BuildModulePath(const std::wstring& imagePath, const std::wstring& moduleFile,
                                            const ModulePathRules& rules);
