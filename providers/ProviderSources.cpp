/*
 * Gathers every place token providers can come from into one list of ProviderSourceEntry values,
 * then probes their modules. RegistryEntries passes each registry name through the name filter,
 * GetModuleForProvider and BuildModulePath. P11KitEntries and VendorPathEntries build the entries
 * for p11-kit modules and vendor paths, and CollectProviderSources joins all three in that order,
 * with notes about each source. An entry that is not to be tried carries its reason in skipped.
 * ListFromSources probes only entries with no such reason, once per module file.
 */
#include "providers/ProviderSources.h"

#include <map>

#include "log/Log.h"
#include "platform/FileTrust.h"
#include "platform/ModuleIdentity.h"
#include "platform/P11KitModules.h"
#include "platform/ProviderRegistry.h"
#include "base/WideText.h"
#include "providers/VendorModules.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* NotSupported = "not one of the supported providers";

// Why the module library of a system-wide source is not loaded: empty when
// only root can change it.
std::string RefusedModule(const std::wstring& modulePath)
{
    const std::string why = UntrustedReason(ModulePathOf(modulePath), TrustScope::System);
    // An empty reason stays empty, so the entry is tried; any other reason gets the prefix shown
    // in the report.
    return why.empty() ? why : "refused, the module is not loaded: " + why;
}

}  // namespace

std::string SourceKindText(ProviderSourceKind kind)
{
    switch (kind) {
    case ProviderSourceKind::RegistryFile:
        return "provider registry";
    case ProviderSourceKind::P11Kit:
        return "p11-kit";
    case ProviderSourceKind::VendorPath:
        return "vendor install path";
    }
    // Reached only for a value outside the three enumerators, such as one cast from an integer.
    return "unknown source";
}

std::optional<std::vector<ProviderSourceEntry>> RegistryEntries(const ProviderRegistry& registry,
                                                               const ModulePathRules& rules)
{
    auto names = registry.ProviderNames();
    // A registry that cannot be read and one with no providers both give nullopt, which
    // CollectProviderSources reports as registryUnavailable.
    if (!names || names->empty())
        return std::nullopt;
    std::vector<ProviderSourceEntry> entries;
    for (const std::wstring& name : *names) {
        ProviderSourceEntry entry;
        entry.kind = ProviderSourceKind::RegistryFile;
        entry.origin = WideToUtf8(name);
        const std::string narrowName = NarrowLowByte(name);
        // The check is case-sensitive and looks anywhere in the narrowed name, so every name
        // containing "Microsoft" is skipped.
        if (narrowName.find("Microsoft") != std::string::npos) {
            entry.skipped = "one of the operating system's own providers";  // they hold no tokens
            entries.push_back(std::move(entry));
            continue;
        }
        // The provider is looked up again by its narrowed name, which only
        // plain ASCII names survive.
        auto imagePath = registry.ImagePath(WidenSignExtended(narrowName));
        if (!imagePath) {
            entry.skipped = "the entry has no usable image path (or its name is not plain ASCII)";
            entries.push_back(std::move(entry));
            continue;
        }
        // The match is a substring test against each key, in key order. A registry name "TRUST KEY
        // CSP" is found in "TRUST KEY CSP V1.0" first and takes that row's module.
        std::wstring moduleFile = GetModuleForProvider(name, *rules.table);
        if (moduleFile.empty()) {
            entry.skipped = NotSupported;
            entries.push_back(std::move(entry));
            continue;
        }
        // A nullopt result covers a path without the library suffix, a relative path under rules
        // that require an absolute one, and a path ending in the separator.
        auto modulePath = BuildModulePath(*imagePath, moduleFile, rules);
        if (!modulePath) {
            entry.skipped = "its image path \"" + WideToUtf8(*imagePath) + "\" is not an absolute library path";
            entries.push_back(std::move(entry));
            continue;
        }
        // Only entries that get this far have a provider name and a module path. RefusedModule may
        // still set skipped, which keeps ListFromSources from trying them.
        entry.providerName = name;
        entry.modulePath = *modulePath;
        entry.skipped = RefusedModule(*modulePath);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<ProviderSourceEntry> P11KitEntries(const P11KitListing& listing, const ProviderMap& supported,
                                               const std::vector<VendorModule>& vendorTable)
{
    std::vector<ProviderSourceEntry> entries;
    for (const P11KitModule& module : listing.modules) {
        ProviderSourceEntry entry;
        entry.kind = ProviderSourceKind::P11Kit;
        entry.origin = module.name;
        entry.modulePath = Utf8ToWide(module.path);
        if (module.providerOption) {
            const std::wstring named = Utf8ToWide(*module.providerOption);
            if (supported.count(named))
                entry.providerName = named;
            else
                entry.skipped = std::string("its ") + QuilletProviderOption + " names \"" + *module.providerOption +
                                "\", which is " + NotSupported;
        } else {
            // Without the option, the library's file name is looked up in the vendor table; an
            // empty result means the module is no supported provider.
            entry.providerName = ProviderForModuleFile(module.path, vendorTable);
            if (entry.providerName.empty())
                // p11-kit loads a library once, with the configuration of the
                // first file that names it, and a file in /etc/pkcs11/modules
                // replaces the package's file of the same name: the way to name
                // the provider of a module a package already registers.
                entry.skipped = std::string(NotSupported) + " (no " + QuilletProviderOption +
                                " option, and the file name is no supported provider's Linux module; to list it, "
                                "map it to its provider in Configuration > Check Tokens (for this user), or copy "
                                "its module file to /etc/pkcs11/modules/" + module.name + ".module and add "
                                "\"" + QuilletProviderOption + ": <provider name>\" (for everyone))";
        }
        // A supported module with no library path gets its own reason instead of an empty skipped
        // text.
        if (entry.skipped.empty() && module.path.empty())
            entry.skipped = "p11-kit names no module library for it";
        entries.push_back(std::move(entry));
    }
    // Module files p11-kit was never shown.
    for (const RefusedP11KitModule& refused : listing.refused) {
        ProviderSourceEntry entry;
        entry.kind = ProviderSourceKind::P11Kit;
        entry.origin = refused.name;
        // These entries carry no module path or provider name, only the reason, so they show in
        // the report but are never tried.
        entry.skipped = "refused, its module is not loaded: " + refused.why;
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<ProviderSourceEntry> VendorPathEntries(const std::vector<VendorModule>& vendorTable)
{
    std::vector<ProviderSourceEntry> entries;
    for (const VendorModule& row : VendorInstallPaths(vendorTable)) {
        // symlink_status counts a dangling link as present. The error_code form reports a failed
        // lookup as absent instead of throwing.
        std::error_code ec;
        // A vendor whose package is not installed leaves nothing to report.
        if (!fs::exists(fs::symlink_status(row.module, ec)))
            continue;
        ProviderSourceEntry entry;
        entry.kind = ProviderSourceKind::VendorPath;
        entry.origin = row.module;
        entry.providerName = row.provider;
        entry.modulePath = Utf8ToWide(row.module);
        entry.skipped = RefusedModule(entry.modulePath);
        entries.push_back(std::move(entry));
    }
    return entries;
}

ProviderSources CollectProviderSources(const ProviderLocations& locations)
{
    ProviderSources sources;
    const InstalledProviderRegistry installed(locations.registry);
    // The walk asks for every provider's image path: one reading serves it all.
    const ProviderRegistrySnapshot registry = installed.Read();
    auto entries = RegistryEntries(registry, PlatformModulePathRules());
    if (entries)
        sources.entries = std::move(*entries);
    // Refused registry files are added after the readable entries and named by file name only.
    // They are added even when RegistryEntries gave nothing.
    for (const auto& refused : registry.refused) {
        ProviderSourceEntry entry;
        entry.kind = ProviderSourceKind::RegistryFile;
        const std::u8string file = refused.file.filename().u8string();
        entry.origin.assign(file.begin(), file.end());
        entry.skipped = "refused, the file is not read: " + refused.why;
        sources.entries.push_back(std::move(entry));
    }
    // registryUnavailable depends on RegistryEntries alone, so a registry with only refused files
    // still counts as unavailable.
    if (!entries) {
        sources.registryUnavailable = true;
        sources.notes.push_back(installed.Describe() + ": cannot be read or holds no provider entry");
    }

    const std::vector<VendorModule>& vendorTable = locations.vendors;
    const P11KitListing p11kit = RegisteredP11KitModules(locations.p11kit);
    if (!p11kit.available)
        sources.notes.push_back("p11-kit: its module configuration could not be read" +
                                (p11kit.message.empty() ? std::string() : ": " + p11kit.message));
    for (auto& entry : P11KitEntries(p11kit, ProviderModuleMap, vendorTable))
        sources.entries.push_back(std::move(entry));

    // For example, two existing modules out of five known paths give "vendor install paths: 2 of 5
    // known paths present".
    const std::size_t installPaths = VendorInstallPaths(vendorTable).size();
    auto vendor = VendorPathEntries(vendorTable);
    if (installPaths != 0)  // none on Windows: no note
        sources.notes.push_back("vendor install paths: " + std::to_string(vendor.size()) + " of " +
                                std::to_string(installPaths) + " known paths present");
    for (auto& entry : vendor)
        sources.entries.push_back(std::move(entry));
    return sources;
}

void ListFromSources(const std::vector<ProviderSourceEntry>& entries, const ModuleProbe& probe,
                     ProviderMap& listing)
{
    // The map caches false results as well as true ones, so a module with no token is not probed
    // again for a later entry that names it.
    std::map<ModuleIdentity, bool> probed;  // module file -> shows a token
    for (const ProviderSourceEntry& entry : entries) {
        if (!entry.skipped.empty() || entry.modulePath.empty() || entry.providerName.empty())
            continue;
        const ModuleIdentity module = IdentifyModule(entry.modulePath);
        auto found = probed.find(module);
        if (found == probed.end())
            found = probed.emplace(module, probe(entry.modulePath)).first;
        if (found->second)
            listing.emplace(entry.providerName, entry.modulePath);  // an existing entry is kept
    }
}

void ListTokenProviders(const ProviderRegistry& registry, const ModulePathRules& rules, const ModuleProbe& probe,
                        ProviderMap& listing)
{
    auto entries = RegistryEntries(registry, rules);
    // An unreadable registry and an empty one are treated alike. The listing is left unchanged,
    // and only the log line records it.
    if (!entries) {
        LogInfo("\nFailed to open register window handle\n");
        return;
    }
    ListFromSources(*entries, probe, listing);
}
