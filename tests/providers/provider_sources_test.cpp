// Providers found where Linux puts them: the administrator's registry,
// modules registered with p11-kit (their files read as p11-kit reads them,
// from a configuration of the test's own) and vendor install paths; only supported names listed,
// each module tried once, each provider listed once.
#include <gtest/gtest.h>

#include "base/WideText.h"
#include "providers/ProviderCatalogue.h"
#include "tests/providers/ProviderSourcesKit.h"
#include "tests/support/SoftHsmToken.h"
#include "token/Pkcs11Manager.h"

using sourcestest::IsolatedSources;
namespace fs = std::filesystem;

namespace {

const std::wstring TrustKey = L"TRUST KEY CSP V1.0";

ProviderMap Listing()
{
    TokenListingMap.clear();
    thePKCS11Manager.GetTokenListingName();
    return TokenListingMap;
}

}  // namespace

// The start-up manager is made while the program's static objects are made:
// it must still look in this machine's places, vendor paths included. First
// in this file, before any test gives the manager folders of its own.
TEST(ProviderSources, TheStartUpManagerLooksWhereThisMachineKeepsProviders)
{
    const ProviderLocations& locations = thePKCS11Manager.locations;
    EXPECT_EQ(locations.registry, InstalledProviders().location());
    EXPECT_EQ(locations.p11kit.systemModules, P11KitPaths{}.systemModules);
    ASSERT_FALSE(VendorModuleTable().empty());
    ASSERT_EQ(locations.vendors.size(), VendorModuleTable().size());
    for (std::size_t i = 0; i < locations.vendors.size(); ++i)
        EXPECT_EQ(locations.vendors[i].module, VendorModuleTable()[i].module);
}

TEST(ProviderSources, P11KitModuleNamingASupportedProviderIsListedUntilItsFileGoes)
{
    SoftHsmToken token;
    IsolatedSources sources;
    // Registered the way Debian's softhsm2 and opensc packages register
    // theirs: no provider named, so not listed and not even initialised.
    sources.WriteP11KitModule("plain", FAULTP11_MODULE);
    const fs::path file = sources.WriteP11KitModule("trustkey", SoftHsmToken::ModulePath(), "TRUST KEY CSP V1.0");

    EXPECT_EQ(Listing(), (ProviderMap{{TrustKey, Utf8ToWide(SoftHsmToken::ModulePath())}}));

    fs::remove(file);
    EXPECT_EQ(Listing(), ProviderMap{});
}

// A module its package already registers (without a provider): the
// administrator's file of the same name in the system folder gives its
// values before the package's, and its provider counts. The report says how.
TEST(ProviderSources, AdministratorsFileOfTheSameNameNamesThePackagesModule)
{
    SoftHsmToken token;
    IsolatedSources sources;
    sources.WriteP11KitModule("softhsm2", SoftHsmToken::ModulePath());
    const ProviderSources report = CollectProviderSources(sources.locations());
    ASSERT_EQ(report.entries.size(), 1u);
    EXPECT_NE(report.entries[0].skipped.find("copy its module file to /etc/pkcs11/modules/softhsm2.module"),
              std::string::npos)
        << report.entries[0].skipped;
    EXPECT_EQ(Listing(), ProviderMap{});

    fs::create_directories(sources.p11kit() / "system-modules");
    std::ofstream(sources.p11kit() / "system-modules" / "softhsm2.module")
        << "module: " << SoftHsmToken::ModulePath() << "\n" << QuilletProviderOption << ": TRUST KEY CSP V1.0\n";
    EXPECT_EQ(Listing(), (ProviderMap{{TrustKey, Utf8ToWide(SoftHsmToken::ModulePath())}}));
}

TEST(ProviderSources, WhichSupportedProviderAP11KitModuleStandsFor)
{
    const std::vector<VendorModule> vendors = {{L"eToken Base Cryptographic Provider", "/usr/lib/libeTPkcs11.so"},
                                               {L"Bit4id Universal Middleware Provider", "libbit4xpki.so"}};
    struct Case {
        P11KitModule module;
        std::wstring provider;  // empty: skipped
        std::string skippedContains;
    } cases[] = {
        {{"named", "/opt/x/libx.so", "TRUST KEY CSP V2.0"}, L"TRUST KEY CSP V2.0", ""},
        // the option wins over the file name
        {{"both", "/opt/x/libeTPkcs11.so", "TRUST KEY CSP V1.0"}, L"TRUST KEY CSP V1.0", ""},
        {{"unsupported", "/opt/x/libx.so", "SoftHSM"}, L"", "names \"SoftHSM\", which is not one of the supported"},
        {{"prefix", "/opt/x/libx.so", "TRUST KEY CSP"}, L"", "not one of the supported"},  // exact names only
        {{"file", "/elsewhere/libeTPkcs11.so", std::nullopt}, L"eToken Base Cryptographic Provider", ""},
        {{"bare", "/usr/lib/bit4id/libbit4xpki.so", std::nullopt}, L"Bit4id Universal Middleware Provider", ""},
        {{"softhsm2", "/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so", std::nullopt}, L"",
         "not one of the supported providers"},
        {{"remote", "", "TRUST KEY CSP V1.0"}, L"", "no module library"},
    };
    for (const auto& c : cases) {
        P11KitListing listing;
        listing.available = true;
        listing.modules = {c.module};
        const auto entries = P11KitEntries(listing, ProviderModuleMap, vendors);
        ASSERT_EQ(entries.size(), 1u);
        SCOPED_TRACE(c.module.name);
        EXPECT_EQ(entries[0].kind, ProviderSourceKind::P11Kit);
        EXPECT_EQ(entries[0].origin, c.module.name);
        if (c.skippedContains.empty()) {
            EXPECT_EQ(entries[0].providerName, c.provider);
            EXPECT_EQ(entries[0].skipped, "");
        } else {
            EXPECT_NE(entries[0].skipped.find(c.skippedContains), std::string::npos) << entries[0].skipped;
        }
    }
}

TEST(ProviderSources, AProviderFoundByEverySourceIsTriedOnceAndListedOnce)
{
    SoftHsmToken token;
    IsolatedSources sources;
    const fs::path viaRegistry = sources.Link("trustkey", "libwdpkcs.so", SoftHsmToken::ModulePath());
    sources.WriteRegistryEntry("trustkey", "TRUST KEY CSP V1.0", (viaRegistry.parent_path() / "libtkcsp.so").string());
    sources.WriteP11KitModule("trustkey", sources.Link("p11", "libtrustkey.so", SoftHsmToken::ModulePath()).string(),
                              "TRUST KEY CSP V1.0");
    sources.locations().vendors = {{TrustKey, sources.Link("vendor", "libvendor.so", SoftHsmToken::ModulePath()).string()},
                       {L"eToken Base Cryptographic Provider", (sources.Directory("vendor") / "absent.so").string()}};

    const ProviderSources found = CollectProviderSources(sources.locations());
    int named = 0;
    for (const auto& e : found.entries)
        named += e.providerName == TrustKey && e.skipped.empty();
    EXPECT_EQ(named, 3);  // registry, p11-kit and vendor path: the absent vendor file is no entry
    EXPECT_NE(std::find(found.notes.begin(), found.notes.end(), "vendor install paths: 1 of 2 known paths present"),
              found.notes.end());

    int probes = 0;
    ProviderMap listing;
    ListFromSources(found.entries, [&](const std::wstring&) { return ++probes, true; }, listing);
    EXPECT_EQ(probes, 1);
    EXPECT_EQ(listing, (ProviderMap{{TrustKey, viaRegistry.wstring()}}));  // the registry, the first source, wins

    EXPECT_EQ(Listing(), (ProviderMap{{TrustKey, viaRegistry.wstring()}}));
}
