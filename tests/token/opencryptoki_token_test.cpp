// openCryptoki's soft token as a second real PKCS#11 implementation: the
// fixture starts it privately, the client's module manager and token check
// see it, and its mechanisms and key defaults are what the client has to
// cope with (they differ from SoftHSM2's).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iostream>

#include "providers/ProviderCatalogue.h"
#include "tests/providers/ProviderSourcesKit.h"
#include "tests/support/OpenCryptokiToken.h"
#include "tests/token/TokenTestKit.h"
#include "token/Pkcs11Manager.h"
#include "token/Pkcs11Module.h"
#include "tokencheck/TokenCheck.h"

// Exercises openCryptoki's soft token from the client's side. The module manager finds one slot,
// reads its model and logs in, and the token check lists the token under a registry provider name.
// The mechanism list and key defaults are then probed directly through the function list. The last
// test compares host directories and the mount table before and after two fixture lifetimes. The
// helpers read the mount table, list a directory tree in sorted order, and look up a mechanism.
OPENCRYPTOKI_TEST_PROCESS();

using tokentest::Wide;
namespace fs = std::filesystem;

namespace {

// The whole of this process's mountinfo is returned as text; the comparison is exact, so any mount
// the fixture leaves behind shows up as a difference.
std::string MountTable()
{
    std::ifstream in("/proc/self/mountinfo");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The error_code overload does not throw on a missing or unreadable directory; sorting makes the
// comparison independent of iteration order.
std::vector<std::string> Listing(const fs::path& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(dir, ec))
        names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool HasMechanism(const std::vector<CK_MECHANISM_TYPE>& list, CK_MECHANISM_TYPE m)
{
    return std::find(list.begin(), list.end(), m) != list.end();
}

}  // namespace

TEST(OpenCryptokiToken, ModuleManagerListsTheTokenAndLogsIn)
{
    SKIP_WITHOUT_OPENCRYPTOKI();
    OpenCryptokiToken token;
    std::cout << "openCryptoki token ready in " << token.setUpTime().count() << " ms\n";

    ASSERT_TRUE(PKCS11Manager::Create(Wide(OpenCryptokiToken::ModulePath())));
    SlotList slots;
    // QuerySlots' return value and the filled vector must both report exactly one slot.
    ASSERT_EQ(PKCS11Manager::QuerySlots(slots), 1u);
    ASSERT_EQ(slots.size(), 1u);
    PKCS11Slot& slot = slots.front();
    EXPECT_EQ(slot.SlotId, token.slotId());
    EXPECT_TRUE(slot.TokenPresent);
    // QueryToken fills the globals TokenModel and TokenSerialNumber that are checked next.
    ASSERT_TRUE(slot.QueryToken());
    EXPECT_EQ(TokenModel, "IBM SoftTok");
    EXPECT_FALSE(TokenSerialNumber.empty());
    ASSERT_TRUE(slot.OpenSession());
    // rv starts as CKR_GENERAL_ERROR, so both checks below pass only if Login writes the module's
    // result into it.
    CK_RV rv = CKR_GENERAL_ERROR;
    EXPECT_FALSE(slot.Login("654321", &rv));
    EXPECT_EQ(rv, CKR_PIN_INCORRECT);
    EXPECT_TRUE(slot.Login(token.userPin(), &rv));
    EXPECT_EQ(rv, CKR_OK);
    slot.CloseSession();

    // After the session is closed, the limited probe still sees a token.
    EXPECT_EQ(PKCS11Manager::ProbeWithinLimit(Wide(OpenCryptokiToken::ModulePath())).outcome,
              ProbeOutcome::ShowsToken);
}

TEST(OpenCryptokiToken, TokenCheckListsItAsAProvider)
{
    SKIP_WITHOUT_OPENCRYPTOKI();
    OpenCryptokiToken token;
    sourcestest::IsolatedSources sources;
    // The registry entry names libtkcsp.so beside the link, yet the expected listing maps the
    // provider to the linked libwdpkcs.so path.
    const fs::path module = sources.Link("ock", "libwdpkcs.so", OpenCryptokiToken::ModulePath());
    sources.WriteRegistryEntry("1", "TRUST KEY CSP V1.0", (module.parent_path() / "libtkcsp.so").string());

    const TokenCheckReport report = RunTokenCheck(sources.locations());
    const std::string text = RenderTokenCheck(report);
    SCOPED_TRACE(text);
    ASSERT_EQ(report.entries.size(), 1u);
    const EntryCheck& entry = report.entries.front();
    EXPECT_TRUE(entry.listed);
    EXPECT_EQ(entry.outcome, "listed as \"TRUST KEY CSP V1.0\"");
    ASSERT_TRUE(entry.module);
    ASSERT_EQ(entry.module->slotChecks.size(), 1u);
    const SlotCheck& slot = entry.module->slotChecks.front();
    EXPECT_EQ(slot.id, token.slotId());
    EXPECT_EQ(slot.label, token.label());
    EXPECT_EQ(slot.model, "IBM SoftTok");
    // A result of 0 from rfind at position 0 means the PIN state text begins with this phrase.
    EXPECT_EQ(PinStateText(slot.tokenFlags).rfind("user PIN initialised", 0), 0u) << PinStateText(slot.tokenFlags);
    EXPECT_EQ(report.listed, (ProviderMap{{L"TRUST KEY CSP V1.0", module.wstring()}}));
    EXPECT_NE(text.find("Token: label \"Quillet OCK\", model \"IBM SoftTok\""), std::string::npos);
    // Neither PIN may appear anywhere in the rendered report.
    EXPECT_EQ(text.find(token.userPin()), std::string::npos);
    EXPECT_EQ(text.find(token.soPin()), std::string::npos);
}

// What sets this token apart from SoftHSM2: no hash-and-sign RSA mechanism
// with SHA-256 (a client must hash itself and sign with CKM_RSA_PKCS), and
// private keys that can be wrapped off the token unless the template says
// CKA_EXTRACTABLE = false.
TEST(OpenCryptokiToken, MechanismsAndKeyDefaultsDifferFromSoftHsm)
{
    SKIP_WITHOUT_OPENCRYPTOKI();
    OpenCryptokiToken token;
    const auto session = token.OpenSession();
    CK_FUNCTION_LIST* f = session->f();
    const CK_SESSION_HANDLE s = session->handle();

    // Two-call pattern: a null buffer returns only the count, and the second call fills a vector
    // of that size.
    CK_ULONG count = 0;
    ASSERT_EQ(f->C_GetMechanismList(token.slotId(), nullptr, &count), CKR_OK);
    std::vector<CK_MECHANISM_TYPE> mechanisms(count);
    ASSERT_EQ(f->C_GetMechanismList(token.slotId(), mechanisms.data(), &count), CKR_OK);
    EXPECT_FALSE(HasMechanism(mechanisms, CKM_SHA256_RSA_PKCS));
    ASSERT_TRUE(HasMechanism(mechanisms, CKM_RSA_PKCS));
    EXPECT_TRUE(HasMechanism(mechanisms, CKM_RSA_PKCS_KEY_PAIR_GEN));
    EXPECT_TRUE(HasMechanism(mechanisms, CKM_AES_KEY_GEN));
    CK_MECHANISM_INFO info{};
    ASSERT_EQ(f->C_GetMechanismInfo(token.slotId(), CKM_RSA_PKCS, &info), CKR_OK);
    EXPECT_TRUE(info.flags & CKF_SIGN);
    // The 2048-bit size used below must lie within the mechanism's minimum and maximum.
    EXPECT_LE(info.ulMinKeySize, 2048u);
    EXPECT_GE(info.ulMaxKeySize, 2048u);
    EXPECT_EQ(f->C_GetMechanismInfo(token.slotId(), CKM_SHA256_RSA_PKCS, &info), CKR_MECHANISM_INVALID);

    // A signing key pair with and without CKA_EXTRACTABLE = false.
    CK_BBOOL yes = CK_TRUE, no = CK_FALSE;
    // saysNotExtractable decides whether the template carries CKA_EXTRACTABLE; extractable and
    // wrap are what the token must then report and return.
    struct Case {
        const char* name;
        bool saysNotExtractable;
        CK_BBOOL extractable;  // as the token then reports it
        CK_RV wrap;
    } cases[] = {
        {"template without CKA_EXTRACTABLE", false, CK_TRUE, CKR_OK},
        {"template with CKA_EXTRACTABLE = false", true, CK_FALSE, CKR_KEY_UNEXTRACTABLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CK_ULONG bits = 2048;
        CK_BYTE exponent[] = {1, 0, 1};
        // CKA_TOKEN is false, so both keys are session objects and do not stay on the token.
        CK_ATTRIBUTE pub[] = {{CKA_TOKEN, &no, 1}, {CKA_VERIFY, &yes, 1}, {CKA_MODULUS_BITS, &bits, sizeof bits},
                              {CKA_PUBLIC_EXPONENT, exponent, sizeof exponent}};
        CK_ATTRIBUTE priv[] = {{CKA_TOKEN, &no, 1}, {CKA_PRIVATE, &yes, 1}, {CKA_SENSITIVE, &yes, 1},
                               {CKA_SIGN, &yes, 1}, {CKA_EXTRACTABLE, &no, 1}};
        CK_MECHANISM gen{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
        CK_OBJECT_HANDLE publicKey = 0, privateKey = 0;
        // CKA_EXTRACTABLE is the last of the five private attributes, so passing a count of 4
        // leaves it out of the template.
        ASSERT_EQ(f->C_GenerateKeyPair(s, &gen, pub, 4, priv, c.saysNotExtractable ? 5 : 4, &publicKey, &privateKey),
                  CKR_OK);
        EXPECT_EQ(ReadAttribute(f, s, privateKey, CKA_EXTRACTABLE), std::vector<unsigned char>{c.extractable});

        EXPECT_EQ(session->WrapUnderNewAesKey(privateKey), c.wrap);

        // CKM_RSA_PKCS signs a DigestInfo the client made.
        CK_BYTE digestInfo[51] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65,
                                  0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
        CK_MECHANISM sign{CKM_RSA_PKCS, nullptr, 0};
        ASSERT_EQ(f->C_SignInit(s, &sign, privateKey), CKR_OK);
        CK_BYTE signature[256];
        CK_ULONG signatureSize = sizeof signature;
        EXPECT_EQ(f->C_Sign(s, digestInfo, sizeof digestInfo, signature, &signatureSize), CKR_OK);
        // A 2048-bit modulus gives a 2048 / 8 = 256-byte signature.
        EXPECT_EQ(signatureSize, 256u);
        CK_MECHANISM sha256Sign{CKM_SHA256_RSA_PKCS, nullptr, 0};
        // The combined SHA-256 mechanism is refused at SignInit with the same key that
        // CKM_RSA_PKCS accepted.
        EXPECT_EQ(f->C_SignInit(s, &sha256Sign, privateKey), CKR_MECHANISM_INVALID);
    }
}

// Each fixture is a fresh token; when it ends, the daemon is gone and the
// host's folders show again, unchanged.
TEST(OpenCryptokiToken, FixtureLeavesNothingBehind)
{
    SKIP_WITHOUT_OPENCRYPTOKI();
    const auto hostState = Listing("/var/lib/opencryptoki");
    const auto hostConfig = Listing("/etc/opencryptoki");
    const std::string mountsBefore = MountTable();
    // Two rounds, so that the second fixture proves the first round's object did not carry over.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        fs::path state;
        pid_t daemon = -1;
        {
            OpenCryptokiToken token;
            state = token.directory();
            daemon = token.daemonPid();
            ASSERT_GT(daemon, 0);
            EXPECT_TRUE(token.Objects().empty());  // nothing from the round before
            // Something on the token, to see it gone with the next fixture.
            auto session = token.OpenSession();
            CK_OBJECT_CLASS data = CKO_DATA;
            CK_BBOOL yes = CK_TRUE;
            CK_ATTRIBUTE object[] = {{CKA_CLASS, &data, sizeof data}, {CKA_TOKEN, &yes, 1}};
            CK_OBJECT_HANDLE handle = 0;
            ASSERT_EQ(session->f()->C_CreateObject(session->handle(), object, 2, &handle), CKR_OK);
            // The new token object is stored under the fixture's own directory.
            EXPECT_FALSE(fs::is_empty(state / "lib" / "swtok" / "TOK_OBJ"));  // the state is the fixture's
        }
        EXPECT_FALSE(fs::exists(state));
        // errno is cleared first so a stale ESRCH from earlier cannot satisfy the check.
        errno = 0;
        // Signal 0 only tests whether the process exists; -1 with ESRCH means the daemon is gone.
        EXPECT_EQ(::kill(daemon, 0), -1);
        EXPECT_EQ(errno, ESRCH);
        // No slot daemon socket may be left at the host's path.
        EXPECT_FALSE(fs::exists("/run/pkcsslotd.socket"));
        EXPECT_EQ(MountTable(), mountsBefore);
        EXPECT_EQ(Listing("/var/lib/opencryptoki"), hostState);
        EXPECT_EQ(Listing("/etc/opencryptoki"), hostConfig);
    }
}
