// The Windows provider list with a real token behind it: a provider
// registered under HKEY_LOCAL_MACHINE the way a vendor's installer does (in
// the wine prefix the tests run in), its PKCS#11 module (SoftHSM2 built for
// Windows, under the file name the catalogue gives that provider) beside its
// image path, and a token in it. The program's provider listing lists the
// provider and the token check reports it, token and all.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/Utf8Text.h"
#include "providers/ProviderCatalogue.h"
#include "providers/ProviderLocations.h"
#include "providers/ProviderSources.h"
#include "tests/windows/HklmProvider.h"
#include "tests/windows/WineToken.h"
#include "token/Pkcs11Manager.h"
#include "tokencheck/TokenCheck.h"

namespace fs = std::filesystem;

namespace {

// A supported provider whose module file is wdpkcs.dll.
constexpr const wchar_t* ProviderName = L"TRUST KEY CSP V2.0";

class RegistryRoadWithToken : public ::testing::Test {
protected:
    void SetUp() override
    {
        token_.emplace("Registry Road");
        folder_ = WineToken::InstallModuleAs(L"wdpkcs.dll");
        module_ = folder_ / L"wdpkcs.dll";
        // The vendor's own library; the PKCS#11 module lies beside it.
        provider_.emplace(ProviderName, (folder_ / L"tkcsp.dll").wstring());
        ASSERT_TRUE(provider_->written());
    }

    void TearDown() override
    {
        provider_.reset();
        WineToken::FinalizeModuleAt(module_);
        token_.reset();
    }

    std::optional<WineToken> token_;
    std::optional<HklmProvider> provider_;
    fs::path folder_, module_;
};

}  // namespace

TEST_F(RegistryRoadWithToken, TheProviderIsListedAndTheTokenCheckReportsItsToken)
{
    const std::string name = WideToUtf8(ProviderName);
    const std::string modulePath = WideToUtf8(module_.wstring());

    // The program's own listing, over this machine's places.
    thePKCS11Manager.locations = ProviderLocations{};
    TokenListingMap.clear();
    thePKCS11Manager.GetTokenListingName();
    ASSERT_EQ(TokenListingMap.count(ProviderName), 1u) << "the provider list lacks " << name;
    EXPECT_EQ(WideToUtf8(TokenListingMap.at(ProviderName)), modulePath);
    for (const UnansweredProvider& provider : UnansweredProviders)
        EXPECT_NE(provider.name, ProviderName) << provider.call;

    // The token check: the entry, the module tried and the token in it.
    const TokenCheckReport report = RunTokenCheck(ProviderLocations{});
    const std::string text = RenderTokenCheck(report);
    SCOPED_TRACE(text);
    const EntryCheck* entry = nullptr;
    for (const EntryCheck& check : report.entries)
        if (check.entry.origin == name)
            entry = &check;
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->entry.kind, ProviderSourceKind::RegistryFile);
    EXPECT_EQ(WideToUtf8(entry->entry.modulePath), modulePath);
    EXPECT_TRUE(entry->listed);
    EXPECT_EQ(entry->outcome, "listed as \"" + name + "\"");
    ASSERT_TRUE(entry->module);
    EXPECT_TRUE(entry->module->loaded) << entry->module->loadError;
    EXPECT_TRUE(entry->module->HasUsableToken());
    bool sawToken = false;
    for (const SlotCheck& slot : entry->module->slotChecks)
        if (slot.label == token_->label()) {
            sawToken = true;
            EXPECT_EQ(slot.model, "SoftHSM v2");
            EXPECT_EQ(slot.CannotBeUsed(), "");
        }
    EXPECT_TRUE(sawToken);
    EXPECT_EQ(report.listed.count(ProviderName), 1u);

    for (const std::string& line : std::vector<std::string>{
             "provider registry: \"" + name + "\"", "    Module: " + modulePath + "\n", "C_Initialize: CKR_OK",
          "Token: label \"" + token_->label() + "\", model \"SoftHSM v2\"", "PIN: user PIN initialised",
          "  " + name + " -> " + modulePath + "\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_NE(text.find("Provider list:\n"), std::string::npos);
    EXPECT_EQ(text.find(token_->userPin()), std::string::npos);
    EXPECT_EQ(text.find(token_->soPin()), std::string::npos);
}
