// The token check: what each provider source entry is, what happened when
// its module was tried, and why it is or is not in the provider list,
// against SoftHSM2, the fault-injecting module and libraries that do not load.
#include <gtest/gtest.h>

#include "base/WideText.h"
#include "tests/providers/ProviderSourcesKit.h"
#include "tests/support/SoftHsmToken.h"
#include "tests/token/TokenTestKit.h"
#include "token/ModuleStart.h"
#include "token/Pkcs11Manager.h"
#include "tokencheck/TokenCheck.h"

using sourcestest::IsolatedSources;
using tokentest::Fault;
namespace fs = std::filesystem;

namespace {

// Scans report.entries in order and returns the first entry whose origin matches, or nullptr when
// none does, so callers assert the pointer before they read through it.
const EntryCheck* ByOrigin(const TokenCheckReport& report, const std::string& origin)
{
    for (const auto& e : report.entries)
        if (e.entry.origin == origin)
            return &e;
    return nullptr;
}

}  // namespace

TEST(TokenCheck, ReportSaysForEveryEntryWhyItIsOrIsNotListed)
{
    SoftHsmToken token;
    IsolatedSources sources;
    // Every registry entry names libtkcsp.so. Only the directory differs from entry to entry, and
    // so only the directory decides which module, text file or missing file the entry meets.
    auto entry = [&](const std::string& stem, const std::string& name, const fs::path& moduleDir) {
        sources.WriteRegistryEntry(stem, name, (moduleDir / "libtkcsp.so").string());
    };
    // The link's full path is kept. The provider list at the end is expected to map entry 1's name
    // to it, and the p11-kit module below points at the same file.
    const fs::path soft = sources.Link("soft", "libwdpkcs.so", SoftHsmToken::ModulePath());
    entry("1", "TRUST KEY CSP V1.0", soft.parent_path());
    entry("2", "TRUST KEY CSP V2.0", sources.Link("fault", "libwdpkcs.so", FAULTP11_MODULE).parent_path());
    entry("3", "PROXKey CSP India V1.0", sources.TextFile("text", "libwdpkcs.so", "not a library\n").parent_path());
    entry("4", "PROXKey CSP India V2.0", sources.Directory("missing"));
    // This entry uses the same working SoftHSM2 directory as entry 1. Its expected refusal is
    // therefore about its name, not about loading.
    entry("5", "Other Vendor CSP", sources.Directory("soft"));
    // This module has the same path and the same provider name as entry 1. It is expected to be
    // reported as already listed and not to be tried a second time.
    sources.WriteP11KitModule("same-again", soft.string(), "TRUST KEY CSP V1.0");

    TokenCheckReport report;
    {
        // The fault lives only for this block, so it covers just RunTokenCheck. Entry 2's fault
        // module fails C_GetSlotList, while entry 1's SoftHSM2 is still expected to list its
        // token.
        Fault fault("C_GetSlotList", CKR_FUNCTION_FAILED);
        report = RunTokenCheck(sources.locations());
    }
    // The whole rendered report is attached to every failure below, so a mismatch shows what the
    // check printed.
    const std::string text = RenderTokenCheck(report);
    SCOPED_TRACE(text);

    const EntryCheck* listed = ByOrigin(report, "TRUST KEY CSP V1.0");
    ASSERT_TRUE(listed && listed->module);
    EXPECT_EQ(listed->outcome, "listed as \"TRUST KEY CSP V1.0\"");
    EXPECT_EQ(listed->module->initializeRv, CKR_OK);
    bool sawToken = false;
    for (const auto& slot : listed->module->slotChecks)
        if (slot.label == token.label()) {
            sawToken = true;
            EXPECT_EQ(slot.model, "SoftHSM v2");
            EXPECT_FALSE(slot.serial.empty());
            // rfind(prefix, 0) == 0 is a starts-with test. It allows PinStateText to add further
            // states after "user PIN initialised".
            EXPECT_EQ(PinStateText(slot.tokenFlags).rfind("user PIN initialised", 0), 0u);
        }
    EXPECT_TRUE(sawToken);

    // Each origin is paired with the start of its expected outcome. The load-failure prefixes end
    // at ": ", because the loader's own message follows and is checked separately below.
    struct Expected {
        const char* origin;
        const char* outcomeStart;
    } expected[] = {
        {"TRUST KEY CSP V2.0", "not listed: its slots cannot be read: C_GetSlotList returned CKR_FUNCTION_FAILED"},
        {"PROXKey CSP India V1.0", "not listed: module does not load: "},
        {"PROXKey CSP India V2.0", "not listed: module does not load: "},
        {"Other Vendor CSP", "not listed: not one of the supported providers"},
        {"same-again", "not added: \"TRUST KEY CSP V1.0\" is listed already"},
    };
    for (const auto& e : expected) {
        const EntryCheck* check = ByOrigin(report, e.origin);
        ASSERT_TRUE(check) << e.origin;
        EXPECT_EQ(check->outcome.rfind(e.outcomeStart, 0), 0u) << e.origin << ": " << check->outcome;
        EXPECT_FALSE(check->listed);
    }
    // The loader's own words.
    EXPECT_NE(ByOrigin(report, "PROXKey CSP India V1.0")->outcome.find("file too short"), std::string::npos);
    EXPECT_NE(ByOrigin(report, "PROXKey CSP India V2.0")->outcome.find("No such file or directory"),
              std::string::npos);
    // sameModuleAs is a zero-based entry index, so 0 is the entry rendered as "[1]".
    EXPECT_EQ(ByOrigin(report, "same-again")->sameModuleAs, 0);  // tried once, through entry [1]

    // Only entry 1 reaches the provider list. Its value is the linked SoftHSM2 path, not the
    // libtkcsp.so path written to the registry.
    EXPECT_EQ(report.listed, (ProviderMap{{L"TRUST KEY CSP V1.0", soft.wstring()}}));
    for (const char* line : {"[1] provider registry: \"TRUST KEY CSP V1.0\"", "C_Initialize: CKR_OK",
                             "token present", "Token: label \"Quillet Test\", model \"SoftHSM v2\"",
                             "PIN: user PIN initialised", "p11-kit: \"same-again\"", "Same module as [1]",
                             "Provider list:\n  TRUST KEY CSP V1.0 -> "})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // Neither PIN of the test token may appear anywhere in the rendered report.
    EXPECT_EQ(text.find(token.userPin()), std::string::npos);
    EXPECT_EQ(text.find(token.soPin()), std::string::npos);
}

// Each case makes one call of the fault module fail, or leaves one function-list entry null. It
// then expects WhyNoToken to name that call.
TEST(TokenCheck, AFailingModuleIsExplainedByTheCallThatFailed)
{
    SoftHsmToken token;
    struct Case {
        const char* function;
        unsigned long rv;
        const char* nullEntry;
        const char* why;
    } cases[] = {
        {"C_GetSlotList", CKR_OK, "", "no token inserted"},
        {"C_Initialize", CKR_DEVICE_ERROR, "", "the module does not start: C_Initialize returned CKR_DEVICE_ERROR"},
        {"C_GetInfo", CKR_GENERAL_ERROR, "", "the module does not answer C_GetInfo: CKR_GENERAL_ERROR"},
        {"", CKR_OK, "C_Sign", "the module lacks functions the enrolment calls: C_Sign"},
    };
    // The first case fails nothing: C_GetSlotList answers CKR_OK, and the expected reason is that
    // no token is inserted. The last case fails no call but nulls C_Sign, and the reason lists the
    // missing function.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.function) + c.nullEntry);
        Fault fault(c.function, c.rv);
        ::setenv("FAULTP11_NULL", c.nullEntry, 1);
        const ModuleCheck check = CheckModule(FAULTP11_MODULE);
        ::unsetenv("FAULTP11_NULL");
        EXPECT_FALSE(check.ShowsToken());
        EXPECT_EQ(check.WhyNoToken(), c.why);
    }
    // With no fault and no null entry, the same module shows a token and gives no reason. This
    // shows that each failure above came from its injected fault.
    EXPECT_TRUE(CheckModule(FAULTP11_MODULE).ShowsToken());
    EXPECT_EQ(CheckModule(FAULTP11_MODULE).WhyNoToken(), "");
}

TEST(TokenCheck, PinStateComesFromTheTokenFlags)
{
    SoftHsmToken token;
    {
        // One wrong PIN: SoftHSM2 then reports the PIN count as low.
        CK_FUNCTION_LIST* f = LoadPkcs11Module(SoftHsmToken::ModulePath());
        // The result is ignored. Finalizing first lets the C_Initialize below be expected to
        // return CKR_OK even if the module was already started in this process, where PKCS#11
        // would answer CKR_CRYPTOKI_ALREADY_INITIALIZED.
        f->C_Finalize(nullptr);
        ASSERT_EQ(f->C_Initialize(nullptr), CKR_OK);
        CK_SLOT_ID slot = 0;
        ASSERT_TRUE(SoftHsmToken::FindSlot(f, token.label(), slot));
        CK_SESSION_HANDLE session = 0;
        ASSERT_EQ(f->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_OK);
        // "000000" is taken not to be the token's user PIN, so the login must fail with
        // CKR_PIN_INCORRECT and leave a failed attempt on the token.
        std::string wrong = "000000";
        EXPECT_EQ(f->C_Login(session, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(wrong.data()), wrong.size()),
                  CKR_PIN_INCORRECT);
        f->C_CloseSession(session);
    }
    // A fresh check after the wrong PIN must read the token flags and render the low PIN count.
    const ModuleCheck check = CheckModule(SoftHsmToken::ModulePath());
    bool seen = false;
    for (const auto& slot : check.slotChecks)
        if (slot.label == token.label()) {
            seen = true;
            EXPECT_NE(PinStateText(slot.tokenFlags).find("PIN count low"), std::string::npos)
                << PinStateText(slot.tokenFlags);
        }
    EXPECT_TRUE(seen);

    // Pure flag-to-text cases. Parts are joined with "; ": token initialisation first, then the
    // user PIN, then locked or final try. For example, flags 0 give both "not initialised" parts.
    struct Case {
        CK_FLAGS flags;
        const char* text;
    } cases[] = {
        {CKF_TOKEN_INITIALIZED | CKF_USER_PIN_INITIALIZED, "user PIN initialised"},
        {CKF_TOKEN_INITIALIZED, "user PIN not initialised"},
        {0, "token not initialised; user PIN not initialised"},
        {CKF_TOKEN_INITIALIZED | CKF_USER_PIN_INITIALIZED | CKF_USER_PIN_LOCKED, "user PIN initialised; user PIN locked"},
        {CKF_TOKEN_INITIALIZED | CKF_USER_PIN_INITIALIZED | CKF_USER_PIN_FINAL_TRY,
         "user PIN initialised; final try: one more wrong PIN locks it"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PinStateText(c.flags), c.text);
}

// Before anything is tried, each token says whether the enrolment can use
// it: an RSA 2048 key pair made on the token, and RSA signing over SHA-256 on
// the token or through RSA-PKCS.
TEST(TokenCheck, EachTokenSaysWhetherTheEnrolmentCanUseIt)
{
    SoftHsmToken token;
    // hide is a comma-separated list for FAULTP11_HIDE_MECHANISMS, and sizes is "min:max" for
    // FAULTP11_KEY_SIZES. In the table, hiding only CKM_SHA256_RSA_PKCS still signs through
    // RSA-PKCS, while 512:1024 leaves 2048 out of range.
    struct Case {
        const char* hide;
        const char* sizes;
        const char* keyPair;  // start of the key pair line
        const char* signing;  // start of the signing line
        const char* result;   // start of the result
    } cases[] = {
        {"", "", "yes (RSA key sizes ", "on the token", "can be used"},
        {"CKM_SHA256_RSA_PKCS", "", "yes", "through RSA-PKCS", "can be used"},
        {"CKM_SHA256_RSA_PKCS,CKM_RSA_PKCS", "", "yes", "no",
         "cannot be used: it cannot sign with RSA over SHA-256"},
        {"CKM_RSA_PKCS_KEY_PAIR_GEN", "", "no (no CKM_RSA_PKCS_KEY_PAIR_GEN)", "on the token",
         "cannot be used: it cannot generate RSA key pairs"},
        {"", "512:1024", "no (RSA key sizes 512 to 1024 bits)", "on the token",
         "cannot be used: it cannot generate a 2048-bit RSA key pair (RSA key sizes 512 to 1024 bits)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.hide) + " " + c.sizes);
        ::setenv("FAULTP11_HIDE_MECHANISMS", c.hide, 1);
        ::setenv("FAULTP11_KEY_SIZES", c.sizes, 1);
        // New sources are made for each case while the environment variables are set, so each
        // RunTokenCheck sees only that case's hidden mechanisms and key sizes.
        IsolatedSources sources;
        // The entry's origin is the p11-kit module name "trustkey", not the provider name, and
        // that is what ByOrigin looks up below.
        sources.WriteP11KitModule("trustkey", FAULTP11_MODULE, "TRUST KEY CSP V1.0");
        const TokenCheckReport report = RunTokenCheck(sources.locations());
        ::unsetenv("FAULTP11_HIDE_MECHANISMS");
        ::unsetenv("FAULTP11_KEY_SIZES");

        const EntryCheck* entry = ByOrigin(report, "trustkey");
        ASSERT_TRUE(entry && entry->module);
        const SlotCheck* ours = nullptr;
        for (const SlotCheck* slot : entry->module->Tokens())
            if (slot->label == token.label())
                ours = slot;
        ASSERT_TRUE(ours && ours->mechanisms);
        EXPECT_EQ(KeyPairGenerationText(*ours->mechanisms).rfind(c.keyPair, 0), 0u)
            << KeyPairGenerationText(*ours->mechanisms);
        EXPECT_EQ(SigningText(*ours->mechanisms).rfind(c.signing, 0), 0u) << SigningText(*ours->mechanisms);
        const std::string cannot = ours->CannotBeUsed();
        // The result is built the way the rendered "Result:" line is, so one prefix in the table
        // checks both the token's verdict and the printed text.
        const std::string result = cannot.empty() ? "can be used" : "cannot be used: " + cannot;
        EXPECT_EQ(result.rfind(c.result, 0), 0u) << result;
        // In every case the module-level verdict must agree with this token's CannotBeUsed.
        EXPECT_EQ(entry->module->HasUsableToken(), cannot.empty());

        const std::string text = RenderTokenCheck(report);
        // The rendered line for each check is its heading followed by the same prefix checked
        // above.
        for (const std::string& line : {"RSA 2048 key pair generation: " + std::string(c.keyPair),
                                       "SHA-256 RSA signing: " + std::string(c.signing),
                                       "Result: " + std::string(c.result)})
            EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
}

// A module that answers C_Initialize with CKR_CRYPTOKI_ALREADY_INITIALIZED is
// started (by another library of the process): the check takes it as the
// listing does, and both see its token.
TEST(TokenCheck, AModuleStartedAlreadyIsUsedByTheCheckAsByTheListing)
{
    // FAULTP11_FAIL takes "function:return value". It stays set across both the check and the
    // listing's probe, so both meet the already-started answer.
    SoftHsmToken token;
    ::setenv("FAULTP11_FAIL", "C_Initialize:CKR_CRYPTOKI_ALREADY_INITIALIZED", 1);
    const ModuleCheck check = CheckModule(FAULTP11_MODULE);
    const ProbeResult probe = PKCS11Manager::ProbeWithinLimit(tokentest::Wide(FAULTP11_MODULE));
    ::unsetenv("FAULTP11_FAIL");

    // initializeRv keeps the raw answer. Even so, no reason is given and the token counts, because
    // ModuleStarted treats CKR_CRYPTOKI_ALREADY_INITIALIZED as started.
    EXPECT_EQ(check.initializeRv, CKR_CRYPTOKI_ALREADY_INITIALIZED);
    EXPECT_EQ(check.WhyNoToken(), "");
    EXPECT_TRUE(check.ShowsToken());
    EXPECT_TRUE(check.HasUsableToken());
    EXPECT_EQ(probe.outcome, ProbeOutcome::ShowsToken);
    EXPECT_TRUE(ModuleStarted(CKR_CRYPTOKI_ALREADY_INITIALIZED));
    // CKR_CRYPTOKI_NOT_INITIALIZED does not count as started.
    EXPECT_FALSE(ModuleStarted(CKR_CRYPTOKI_NOT_INITIALIZED));
}
