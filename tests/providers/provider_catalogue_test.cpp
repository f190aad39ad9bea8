// The provider catalogue: table lookup, module path rules (with the Windows
// conventions as data and with this platform's), and the listing against a
// provider registry directory whose modules are SoftHSM2.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "platform/ProviderRegistry.h"
#include "providers/ProviderCatalogue.h"
#include "providers/ProviderSources.h"
#include "tests/support/SoftHsmToken.h"
#include "token/Pkcs11Manager.h"

namespace fs = std::filesystem;

namespace {

// A registry held in memory, in enumeration order.
class FakeRegistry final : public ProviderRegistry {
public:
    std::optional<std::vector<std::pair<std::wstring, std::wstring>>> entries =
        std::vector<std::pair<std::wstring, std::wstring>>{};
    std::optional<std::vector<std::wstring>> ProviderNames() const override
    {
        if (!entries)
            return std::nullopt;
        std::vector<std::wstring> names;
        for (const auto& e : *entries)
            names.push_back(e.first);
        return names;
    }
    std::optional<std::wstring> ImagePath(const std::wstring& name) const override
    {
        for (const auto& e : *entries)
            if (e.first == name)
                return e.second;
        return std::nullopt;
    }
};

std::string LogFile()
{
    std::ifstream in("Log/Quillet.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(ProviderCatalogue, ModuleForProviderMatchesTheFirstKeyContainingTheName)
{
    const ProviderMap& windows = *WindowsModulePathRules().table;
    struct Case {
        std::wstring name;
        std::wstring module;
    } cases[] = {
        {L"eToken Base Cryptographic Provider", L"eTPKCS11.dll"},
        {L"ePass2003 CSP v2.0", L"eps2003csp11v2.dll"},  // part of a longer key
        {L"CSP", L"eps2003csp11.dll"},                   // first of several in key order
        {L"", L"bit4opki.dll"},
        {L"TRUST KEY CSP V1.0 Plus", L""},  // longer than every key like it
        {L"trust key csp v1.0", L""},       // case-sensitive
        {L"Unknown Provider", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetModuleForProvider(c.name, windows), c.module) << std::string(c.name.begin(), c.name.end());

    // Nine rows on both platforms, upper case sorting before lower case.
    ASSERT_EQ(windows.size(), 9u);
    ASSERT_EQ(ProviderModuleMap.size(), 9u);
    EXPECT_EQ(windows.begin()->first, L"Bit4id Universal Middleware Provider");
    EXPECT_EQ(windows.rbegin()->first, L"mToken CryptoID CSP");
    EXPECT_EQ(GetModuleForProvider(L"TRUST KEY CSP V2.0"), L"libwdpkcs.so");
}

TEST(ProviderCatalogue, ModulePathRules)
{
    const auto& win = WindowsModulePathRules();
    const auto& linux = PlatformModulePathRules();
    struct Case {
        const ModulePathRules* rules;
        std::wstring imagePath;
        std::optional<std::wstring> modulePath;
    } cases[] = {
        {&win, L"C:\\Windows\\system32\\wdcsp.dll", L"C:\\Windows\\system32\\wdpkcs.dll"},
        {&win, L"eTCSP.dll", L"C:\\Windows\\system32\\wdpkcs.dll"},
        {&win, L"C:\\Vendor\\CSP.DLL", std::nullopt},  // ".dll" is case-sensitive
        {&win, L"C:\\Vendor\\csp.dll\\", std::nullopt},  // no file name: must not hang
        // every occurrence of the file name is replaced, left to right
        {&win, L"C:\\a.dll\\a.dll", L"C:\\wdpkcs.dll\\wdpkcs.dll"},
        {&linux, L"/opt/trustkey/lib/libtkcsp.so", L"/opt/trustkey/lib/wdpkcs.dll"},
        {&linux, L"libtkcsp.so", linux.systemDirectory + L"wdpkcs.dll"},
        {&linux, L"/opt/trustkey/lib/", std::nullopt},
        {&linux, L"/opt/trustkey/lib/libtkcsp", std::nullopt},
        {&linux, L"vendor/libtkcsp.so", std::nullopt},  // relative to the working directory
        {&linux, L"/opt/vendor/libcsp\u00e9.so", L"/opt/vendor/wdpkcs.dll"},  // file name outside ASCII
        // characters whose low byte is a separator are no separators
        {&linux, L"/opt/vendor/lib\u052fcsp.so", L"/opt/vendor/wdpkcs.dll"},
        {&linux, L"\u012fopt/vendor/libcsp.so", std::nullopt},  // relative, not absolute
        {&win, L"C:\\Vendor\\lib\u015ccsp.dll", L"C:\\Vendor\\wdpkcs.dll"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BuildModulePath(c.imagePath, L"wdpkcs.dll", *c.rules), c.modulePath)
            << std::string(c.imagePath.begin(), c.imagePath.end());
    EXPECT_EQ(linux.systemDirectory.back(), L'/');
}

TEST(ProviderCatalogue, ListingAppliesTheFilterTableAndPathRules)
{
    FakeRegistry registry;
    registry.entries->assign({
        {L"Microsoft Enhanced Cryptographic Provider v1.0", L"C:\\Windows\\system32\\rsaenh.dll"},
        {L"eToken Base Cryptographic Provider", L"eTCAPI.dll"},
        {L"TRUST KEY CSP V1.0", L"C:\\TrustKey1\\tkcsp.dll"},
        {L"TRUST KEY CSP V2.0", L"C:\\TrustKey2\\tkcsp.dll"},
        {L"PROXKey CSP India V1.0", L"C:\\ProxKey\\PKCSP.DLL"},        // no ".dll"
        {L"mToken CryptoID CSP\u00e9", L"C:\\mToken\\csp.dll"},         // lost in narrowing
        {L"Bit4id Universal Middleware Provider", L"C:\\Bit4id\\csp.dll"},  // module shows no token
        {L"Other Vendor CSP", L"C:\\Other\\csp.dll"},                   // not in the table
    });
    std::vector<std::wstring> probed;
    auto probe = [&](const std::wstring& path) {
        probed.push_back(path);
        return path.find(L"Bit4id") == std::wstring::npos;
    };
    ProviderMap listing{{L"TRUST KEY CSP V2.0", L"kept"}};
    ListTokenProviders(registry, WindowsModulePathRules(), probe, listing);

    ProviderMap expected{
        {L"eToken Base Cryptographic Provider", L"C:\\Windows\\system32\\eTPKCS11.dll"},
        {L"TRUST KEY CSP V1.0", L"C:\\TrustKey1\\wdpkcs.dll"},
        {L"TRUST KEY CSP V2.0", L"kept"},  // an existing entry is never overwritten
    };
    EXPECT_EQ(listing, expected);
    EXPECT_EQ(probed.size(), 4u);  // Microsoft, ".DLL", non-ASCII and unknown never probed
}

TEST(ProviderCatalogue, UnavailableOrEmptyRegistryLeavesTheListingAsItWas)
{
    std::remove("Log/Quillet.txt");
    FakeRegistry registry;
    ProviderMap listing{{L"x", L"y"}};
    int probes = 0;
    auto probe = [&](const std::wstring&) { return ++probes, true; };
    ListTokenProviders(registry, WindowsModulePathRules(), probe, listing);  // empty list
    registry.entries.reset();
    ListTokenProviders(registry, WindowsModulePathRules(), probe, listing);  // cannot open
    EXPECT_EQ(listing, (ProviderMap{{L"x", L"y"}}));
    EXPECT_EQ(probes, 0);
    std::string log = LogFile();
    auto first = log.find("Failed to open register window handle");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(log.find("Failed to open register window handle", first + 1), std::string::npos);
}

TEST(ProviderCatalogue, DirectoryRegistryFormat)
{
    TempDir dir("registry");
    auto write = [&](const char* file, const std::string& text) { std::ofstream(dir.path() / file) << text; };
    write("a.provider", "# a vendor\nName=TRUST KEY CSP V1.0\r\nImage Path=/opt/tk/libtkcsp.so\r\n");
    write("b.provider", "Image Path=/opt/nameless.so\n");  // no name: not enumerated
    write("c.provider", "Name=" + std::string(256, 'x') + "\nImage Path=/x.so\n");  // name too long
    write("d.provider", "Name=mToken CryptoID CSP\n");  // no image path
    write("e.txt", "Name=Ignored\nImage Path=/ignored.so\n");
    write("f.provider", "Name=Caf\xc3\xa9 CSP\nImage Path=/opt/caf\xc3\xa9/csp.so\n");
    write("g.provider", "Name=TRUST KEY CSP V1.0\nImage Path=/opt/second/libtkcsp.so\n");  // the first one counts
    write("h.provider", "Name=Too Large\n" + std::string(64 * 1024, '#'));
    ASSERT_EQ(::mkfifo((dir.path() / "i.provider").c_str(), 0600), 0);  // must not wait for a writer
    fs::create_directory(dir.path() / "j.provider");

    const auto check = [](const ProviderRegistry& registry) {
        auto names = registry.ProviderNames();
        ASSERT_TRUE(names);
        EXPECT_EQ(*names, (std::vector<std::wstring>{L"TRUST KEY CSP V1.0", L"mToken CryptoID CSP", L"Caf\u00e9 CSP"}));
        EXPECT_EQ(registry.ImagePath(L"TRUST KEY CSP V1.0"), L"/opt/tk/libtkcsp.so");
        EXPECT_EQ(registry.ImagePath(L"Caf\u00e9 CSP"), L"/opt/caf\u00e9/csp.so");
        EXPECT_EQ(registry.ImagePath(L"mToken CryptoID CSP"), std::nullopt);
        EXPECT_EQ(registry.ImagePath(L"Ignored"), std::nullopt);
        EXPECT_EQ(registry.ImagePath(L"Too Large"), std::nullopt);
    };
    DirectoryProviderRegistry registry(dir.path());
    check(registry);
    // One reading answers the whole walk: later changes to the directory do
    // not reach it, so a listing sees one consistent registry.
    const ProviderRegistrySnapshot snapshot = registry.Read();
    fs::remove_all(dir.path());
    check(snapshot);
    EXPECT_FALSE(registry.ProviderNames());
    EXPECT_FALSE(registry.Read().ProviderNames());
}

// The nine providers installed, three of them with SoftHSM2 as their module
// (two sharing one module file name in their own directories), the others
// pointing at directories without a module.
TEST(ProviderCatalogue, ListsExactlyTheProvidersWhoseModuleShowsAToken)
{
    SoftHsmToken token;
    fs::path trust1 = token.InstallModuleAs("trustkey1", "libwdpkcs.so");
    fs::path trust2 = token.InstallModuleAs("trustkey2", "libwdpkcs.so");
    fs::path etoken = token.InstallModuleAs("etoken", "libeTPkcs11.so");
    fs::path empty = token.directory() / "vendors" / "none";
    std::vector<SoftHsmToken::Provider> providers = {
        {"Microsoft Base Smart Card Crypto Provider", (trust1 / "libmscsp.so").string()},
        {"TRUST KEY CSP V1.0", (trust1 / "libtkcsp.so").string()},
        {"TRUST KEY CSP V2.0", (trust2 / "libtkcsp.so").string()},
        {"eToken Base Cryptographic Provider", (etoken / "libetcsp.so").string()},
        {"Bit4id Universal Middleware Provider", (empty / "libbit4csp.so").string()},
        {"EnterSafe ePass2003 CSP v1.0", (empty / "libepscsp.so").string()},
        {"EnterSafe ePass2003 CSP v2.0", (empty / "libepscsp2.so").string()},
        {"PROXKey CSP India V1.0", (empty / "libpkcsp.so").string()},
        {"PROXKey CSP India V2.0", (etoken / "libpkcsp.DLL").string()},  // not a library path
        {"mToken CryptoID CSP", (empty / "libmtcsp.so").string()},
    };
    thePKCS11Manager.locations.registry = token.WriteProviderRegistry(providers);
    TokenListingMap.clear();
    thePKCS11Manager.GetTokenListingName();
    thePKCS11Manager.locations = ProviderLocations{};

    auto wide = [](const fs::path& p) { return p.wstring(); };
    ProviderMap expected{
        {L"TRUST KEY CSP V1.0", wide(trust1 / "libwdpkcs.so")},
        {L"TRUST KEY CSP V2.0", wide(trust2 / "libwdpkcs.so")},
        {L"eToken Base Cryptographic Provider", wide(etoken / "libeTPkcs11.so")},
    };
    EXPECT_EQ(TokenListingMap, expected);
}
