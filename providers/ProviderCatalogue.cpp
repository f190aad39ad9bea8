#include "providers/ProviderCatalogue.h"

#include "base/WideText.h"
#include "providers/ProviderTables.h"

// Made on first use: each system's ProviderModuleMap, in a file of its own,
// is copied from one of these while the program's static objects are made.
const ProviderMap& WindowsProviderTable()
{
    static const ProviderMap table = {
        {L"Bit4id Universal Middleware Provider", L"bit4opki.dll"},
        {L"EnterSafe ePass2003 CSP v1.0", L"eps2003csp11.dll"},
        {L"EnterSafe ePass2003 CSP v2.0", L"eps2003csp11v2.dll"},
        {L"PROXKey CSP India V1.0", L"wdpkcs.dll"},
        {L"PROXKey CSP India V2.0", L"wdpkcs.dll"},
        {L"TRUST KEY CSP V1.0", L"wdpkcs.dll"},
        {L"TRUST KEY CSP V2.0", L"wdpkcs.dll"},
        {L"eToken Base Cryptographic Provider", L"eTPKCS11.dll"},
        {L"mToken CryptoID CSP", L"CryptoIDA_pkcs11.dll"},
    };
    return table;
}

// The module file an administrator's registry entry finds beside its image
// path: the Windows file names in Linux form. These are this program's own
// convention, not the vendors' Linux file names (providers/VendorModules.h holds
// those).
const ProviderMap& LinuxProviderTable()
{
    static const ProviderMap table = {
        {L"Bit4id Universal Middleware Provider", L"libbit4opki.so"},
        {L"EnterSafe ePass2003 CSP v1.0", L"libeps2003csp11.so"},
        {L"EnterSafe ePass2003 CSP v2.0", L"libeps2003csp11v2.so"},
        {L"PROXKey CSP India V1.0", L"libwdpkcs.so"},
        {L"PROXKey CSP India V2.0", L"libwdpkcs.so"},
        {L"TRUST KEY CSP V1.0", L"libwdpkcs.so"},
        {L"TRUST KEY CSP V2.0", L"libwdpkcs.so"},
        {L"eToken Base Cryptographic Provider", L"libeTPkcs11.so"},
        {L"mToken CryptoID CSP", L"libcryptoid_pkcs11.so"},
    };
    return table;
}

namespace {

// Replaces every occurrence of what (not empty), resuming after each insert.
std::wstring ReplaceAll(std::wstring text, const std::wstring& what, const std::wstring& with)
{
    for (std::size_t at = text.find(what); at != std::wstring::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

}  // namespace

ProviderMap TokenListingMap;
std::vector<UnansweredProvider> UnansweredProviders;

std::wstring GetModuleForProvider(const std::wstring& name, const ProviderMap& table)
{
    const std::string narrowName = NarrowLowByte(name);
    for (const auto& [key, module] : table) {
        if (NarrowLowByte(key).find(narrowName) != std::string::npos)
            return module;
    }
    return {};
}

std::wstring GetModuleForProvider(const std::wstring& name)
{
    return GetModuleForProvider(name, ProviderModuleMap);
}

const ModulePathRules& WindowsModulePathRules()
{
    static const ModulePathRules rules{L'\\', L"C:\\Windows\\system32\\", ".dll", &WindowsProviderTable(), false};
    return rules;
}

std::optional<std::wstring> BuildModulePath(const std::wstring& imagePath, const std::wstring& moduleFile,
                                            const ModulePathRules& rules)
{
    std::wstring path = imagePath;
    // Separators are looked for in the wide path: cut to its low byte, a
    // character such as U+052F or U+015C reads as "/" or "\\", and the module
    // would be looked for under a made-up folder, or a relative path pass for
    // an absolute one.
    auto lastSeparator = path.rfind(rules.separator);
    if (lastSeparator == std::wstring::npos) {
        path = rules.systemDirectory + path;
        lastSeparator = path.rfind(rules.separator);
    }
    // A name outside ASCII is replaced like any other, instead of leaving
    // the provider's own library as the module to load.
    const std::wstring fileName = path.substr(lastSeparator + 1);
    if (NarrowLowByte(path).find(rules.librarySuffix) == std::string::npos)
        return std::nullopt;
    // A relative path would load whatever library the working directory
    // holds under that name.
    if (rules.requireAbsolute && path.front() != rules.separator)
        return std::nullopt;
    // A path ending in the separator names no file: nothing to replace.
    if (fileName.empty())
        return std::nullopt;
    return ReplaceAll(path, fileName, moduleFile);
}
