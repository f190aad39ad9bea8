// The provider listing: every provider source's module probed, within the
// module time limit, and the providers whose module shows a token listed.
#include <algorithm>
#include <map>
#include <string>

#include "log/Log.h"
#include "platform/ModuleIdentity.h"
#include "providers/ProviderCatalogue.h"
#include "providers/ProviderSources.h"
#include "token/Pkcs11Manager.h"

namespace {

// Create + QuerySlots within the module time limit; a module that does not
// answer is remembered by path for the listing's report.
bool ProbeWithManager(const std::wstring& modulePath, std::map<std::wstring, std::string>& unanswered)
{
    const ProbeResult probe = PKCS11Manager::ProbeWithinLimit(modulePath);
    if (probe.outcome == ProbeOutcome::NoAnswer)
        unanswered.emplace(modulePath, probe.call);
    return probe.outcome == ProbeOutcome::ShowsToken;
}

}  // namespace

bool PKCS11Manager::GetTokenListingName()
{
    LogInfo("PKCS11Manager::call to GetTokenListingName.....");
    // On Linux the administrator's registry is one source among three: the
    // vendors' packages register their modules with p11-kit or install them
    // at known paths. The listing is the start-up manager's, whichever
    // manager it is asked through.
    const ProviderSources sources = CollectProviderSources(thePKCS11Manager.locations);
    if (sources.registryUnavailable)
        LogInfo("\nFailed to open register window handle\n");
    UnansweredProviders.clear();
    std::map<std::wstring, std::string> unanswered;  // module path -> the call it hangs in
    ListFromSources(
        sources.entries, [&](const std::wstring& path) { return ProbeWithManager(path, unanswered); },
        TokenListingMap);
    // Every provider whose module did not answer, once, in source order.
    for (const ProviderSourceEntry& entry : sources.entries) {
        if (!entry.skipped.empty() || entry.providerName.empty() || TokenListingMap.count(entry.providerName))
            continue;
        for (const auto& [path, call] : unanswered) {
            const bool known = std::any_of(UnansweredProviders.begin(), UnansweredProviders.end(),
                                           [&](const UnansweredProvider& u) { return u.name == entry.providerName; });
            if (!known && IdentifyModule(entry.modulePath) == IdentifyModule(path))
                UnansweredProviders.push_back({entry.providerName, call});
        }
    }
    return false;
}
