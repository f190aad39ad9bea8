// The token side of a signing download on SoftHSM2: key pair, request,
// installation and confirmation, with the service steps played by a local
// test CA (the road through the simulator is in token_road_test.cpp).
#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "session/EnrolmentSession.h"
#include "certreq/Base64.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/SoftHsmToken.h"
#include "tests/token/TestCertificates.h"
#include "tests/token/TokenTestKit.h"
#include "token/DownloadSteps.h"
#include "token/KeyGeneration.h"
#include "token/Pkcs11Module.h"
#include "token/TokenError.h"

using namespace tokentest;
using Bytes = std::vector<unsigned char>;

namespace {

// Every test starts from a reset session pointed at SoftHSM, with the few request fields set. Its
// download steps stand in for the service: the first issues a certificate through the test CA, and
// the second confirms. Both lambdas capture this, so TearDown clears them before the fixture is
// gone.
class KeyGeneration : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearLog();
        ResetSession();
        Session().ModulePath = Wide(SoftHsmToken::ModulePath());
        Session().CsrFields.CommonName = "ASHA RAO";
        Session().CsrFields.CountryCode = "IN";
        // The service: a certificate for the request's key, or nothing.
        SetDownloadSteps({[this]() -> std::optional<std::string> {
                              // Counted on every call, whatever the outcome, so downloads_ tells
                              // whether any request reached the service.
                              ++downloads_;
                              // std::exchange takes the request and leaves CsrText empty, so a
                              // later call cannot reuse an earlier request.
                              std::string csr = std::exchange(Session().CsrText, std::string());
                              auto der = Base64Decode(csr);
                              // The last request is kept even when nothing is issued. It is empty
                              // when the text does not decode.
                              lastRequest_ = der.value_or(Bytes{});
                              // The service refuses in three cases: when a test turned issuing
                              // off, when the text is not Base64, or when it decodes to nothing.
                              if (!serviceIssues_ || !der || der->empty())
                                  return std::nullopt;
                              const unsigned char* p = der->data();
                              X509_REQ* request = d2i_X509_REQ(nullptr, &p, static_cast<long>(der->size()));
                              EVP_PKEY* key = request ? X509_REQ_get_pubkey(request) : nullptr;
                              // A request that does not parse, or whose signature does not verify
                              // with its own public key, gets no certificate.
                              if (!key || X509_REQ_verify(request, key) != 1)
                                  return std::nullopt;
                              // The certificate is issued for the key in the request. Its modulus
                              // is what lets the client find the matching key on the token.
                              std::string certificate = ca_.Issue(key, "ASHA RAO");
                              EVP_PKEY_free(key);
                              X509_REQ_free(request);
                              // DownloadSucceeded is set only on the path that returns a
                              // certificate.
                              Session().DownloadSucceeded = true;
                              return certificate;
                          },
                          [this] {
                              ++confirmations_;
                              return std::string("Success");
                          }});
    }
    // Clears the steps that capture this, so nothing left set up can call into a fixture that no
    // longer exists.
    void TearDown() override { SetDownloadSteps({}); }

    // Copies out the objects of one class, in the order the token listed them.
    static std::vector<SoftHsmToken::Object> OfClass(const std::vector<SoftHsmToken::Object>& objects,
                                                     CK_OBJECT_CLASS cls)
    {
        std::vector<SoftHsmToken::Object> out;
        for (const auto& o : objects)
            if (o.objectClass == cls)
                out.push_back(o);
        return out;
    }

    testcert::TestCa ca_;
    ScriptedUi ui_;
    Bytes lastRequest_;  // DER of the last request the service received
    // Tests set this to false to play a service that receives the request but issues nothing.
    bool serviceIssues_ = true;
    int downloads_ = 0;
    int confirmations_ = 0;
};

}  // namespace

TEST_F(KeyGeneration, KeyPairAndCertificateLandOnTheTokenLinkedByIdAndLabel)
{
    SoftHsmToken token;
    SlotList slots;
    // With the default SoftHSM token the run must log in, make the pair, store the certificate and
    // confirm once, with no abort message.
    ASSERT_TRUE(RunKeyGeneration(slots, L"123456"));
    EXPECT_TRUE(Session().TokenLoginOk);
    EXPECT_TRUE(Session().KeyPairGenerated);
    EXPECT_EQ(confirmations_, 1);
    EXPECT_TRUE(KeyGenerationAbortMessage().empty());

    auto objects = token.Objects();
    auto publicKeys = OfClass(objects, CKO_PUBLIC_KEY);
    auto privateKeys = OfClass(objects, CKO_PRIVATE_KEY);
    auto certificates = OfClass(objects, CKO_CERTIFICATE);
    ASSERT_EQ(publicKeys.size(), 1u);
    ASSERT_EQ(privateKeys.size(), 1u);
    ASSERT_EQ(certificates.size(), 1u);
    const Bytes& id = privateKeys[0].id;
    // The ID is '{', 36 bytes, '}' and a NUL: 1 + 36 + 1 + 1 = 39 bytes.
    ASSERT_EQ(id.size(), 39u);
    EXPECT_EQ(id.front(), '{');
    EXPECT_EQ(id[37], '}');
    EXPECT_EQ(id[38], 0);
    const Bytes label{'T', 'a', 'v', 'r', 'i', 'n', 0};
    // All three objects share one ID and one label, which is how certificate and keys are tied
    // together on the token.
    for (const auto* o : {&publicKeys[0], &privateKeys[0], &certificates[0]}) {
        EXPECT_EQ(o->id, id);
        EXPECT_EQ(o->label, label);
    }
    EXPECT_EQ(publicKeys[0].modulusBits, 2048u);
    // The pair is 2048-bit RSA with public exponent 65537, held as the bytes 01 00 01.
    EXPECT_EQ(publicKeys[0].publicExponent, (Bytes{1, 0, 1}));
    // The stored certificate carries the very modulus of the private key made by this run.
    EXPECT_EQ(testcert::CertificateModulus(certificates[0].value), privateKeys[0].modulus);

    // A second download makes a key of its own ID.
    SlotList again;
    // A second run with a fresh slot list must add a second private key with a different ID, not
    // reuse the first.
    ASSERT_TRUE(RunKeyGeneration(again, L"123456"));
    auto privateAfter = OfClass(token.Objects(), CKO_PRIVATE_KEY);
    ASSERT_EQ(privateAfter.size(), 2u);
    EXPECT_NE(privateAfter[0].id, privateAfter[1].id);
    EXPECT_EQ(LogText().find("123456"), std::string::npos);  // the PIN is never logged
    // Nor kept: the manager holds no password once the download has ended.
    auto manager = PKCS11Manager::Create(Session().ModulePath);
    ASSERT_TRUE(manager);
    EXPECT_TRUE(manager->PIN.empty());
}

TEST_F(KeyGeneration, WrongPasswordClosesTheSessionAndMakesNothing)
{
    SoftHsmToken token;
    // Set beforehand to show that a failed login leaves the flag as it found it.
    Session().KeyPairGenerated = true;  // from an earlier attempt; untouched
    SlotList slots;
    EXPECT_FALSE(RunKeyGeneration(slots, L"999999"));
    EXPECT_FALSE(Session().TokenLoginOk);
    EXPECT_TRUE(Session().KeyPairGenerated);
    // The incorrect PIN is logged exactly once for the whole run.
    EXPECT_EQ(Occurrences(LogText(), "Error::Method C_Login returned CKR_PIN_INCORRECT with error code [160]"), 1);
    CK_SESSION_INFO info{};
    // Every session the run recorded in the slots has been closed: the token no longer knows its
    // handle.
    for (const auto& slot : slots) {
        if (slot.SessionHandle) {
            EXPECT_EQ(CurrentFunctionList()->C_GetSessionInfo(slot.SessionHandle, &info),
                      CKR_SESSION_HANDLE_INVALID);
        }
    }
    EXPECT_EQ(downloads_, 0);
    EXPECT_TRUE(token.Objects().empty());
}

TEST_F(KeyGeneration, PasswordCharactersAreCutToTheirLowByte)
{
    SoftHsmToken token("Quillet Test", "pin\xe9", "12345678");
    SlotList slots;
    // The token's PIN ends in the byte 0xE9, and U+01E9 keeps 0xE9 as its low byte. The login
    // succeeds only if each wide character is cut to its low byte.
    EXPECT_TRUE(RunKeyGeneration(slots, L"pin\u01e9"));  // U+01E9 reaches the token as 0xE9
    EXPECT_TRUE(Session().TokenLoginOk);
}

TEST_F(KeyGeneration, NoModuleOrNoTokenEndsWithAClearFailure)
{
    SoftHsmToken token;
    {
        // A library path that cannot be loaded ends with an abort message and the log line, and no
        // slot is listed.
        Session().ModulePath = L"/nonexistent/libvendor.so";
        SlotList slots;
        EXPECT_FALSE(RunKeyGeneration(slots, L"123456"));
        EXPECT_FALSE(KeyGenerationAbortMessage().empty());
        EXPECT_NE(LogText().find("Unable to connect to the PKCS11 library, aborting ...\n"), std::string::npos);
        EXPECT_TRUE(slots.empty());
    }
    {
        Session().ModulePath = Wide(FAULTP11_MODULE);
        Fault fault("C_GetSlotList", CKR_OK);  // a module that shows no token
        // The log keeps the first block's lines. The search below starts at this offset, so only
        // this run's text is checked.
        std::size_t logStart = LogText().size();
        SlotList slots;
        EXPECT_FALSE(RunKeyGeneration(slots, L"123456"));
        // With the module loaded but no token shown, the failure comes as a message box instead of
        // an abort message, and no session is ever opened.
        EXPECT_TRUE(KeyGenerationAbortMessage().empty());
        EXPECT_EQ(ui_.Messages(), (std::vector<ScriptedUi::Message>{
                                      {"You must have at least one slot available with a token present.\n ",
                                       MessageIcon::Error}}));
        EXPECT_EQ(LogText().find("Session Opened", logStart), std::string::npos);
    }
}

namespace {

// FAULTP11_* settings of the fault module for the life of the object.
class Settings {
public:
    // Each name is set, overwriting any value already there. The destructor unsets them all, so a
    // setting lasts only for the object's scope.
    explicit Settings(std::vector<std::pair<std::string, std::string>> settings) : settings_(std::move(settings))
    {
        for (const auto& [name, value] : settings_)
            ::setenv(name.c_str(), value.c_str(), 1);
    }
    ~Settings()
    {
        for (const auto& [name, value] : settings_)
            ::unsetenv(name.c_str());
    }
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

private:
    std::vector<std::pair<std::string, std::string>> settings_;
};

// One entry per line of the file; a missing file gives an empty list.
std::vector<std::string> TraceLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// CKA_EXTRACTABLE and CKA_SENSITIVE of every private key on the token, read
// through a session of the test's own.
std::vector<std::pair<CK_BBOOL, CK_BBOOL>> PrivateKeyFlags(const SoftHsmToken& token)
{
    auto session = token.OpenSession();
    CK_OBJECT_CLASS cls = CKO_PRIVATE_KEY;
    CK_ATTRIBUTE search{CKA_CLASS, &cls, sizeof cls};
    // At most 16 private keys are read; any further ones are not reported.
    CK_OBJECT_HANDLE found[16];
    CK_ULONG count = 0;
    session->f()->C_FindObjectsInit(session->handle(), &search, 1);
    session->f()->C_FindObjects(session->handle(), found, 16, &count);
    session->f()->C_FindObjectsFinal(session->handle());
    std::vector<std::pair<CK_BBOOL, CK_BBOOL>> flags;
    for (CK_ULONG i = 0; i < count; ++i) {
        const Bytes extractable = ReadAttribute(session->f(), session->handle(), found[i], CKA_EXTRACTABLE);
        const Bytes sensitive = ReadAttribute(session->f(), session->handle(), found[i], CKA_SENSITIVE);
        // A value that is not exactly one byte becomes 0xFF. That is neither CK_TRUE nor CK_FALSE,
        // so an unread attribute fails the checks of the caller.
        flags.emplace_back(extractable.size() == 1 ? extractable[0] : 0xFF,
                           sensitive.size() == 1 ? sensitive[0] : 0xFF);
    }
    return flags;
}

}  // namespace

// Every way out after the key pair was made and before the request went to
// the authority: the new pair is removed, nothing is sent, and the subscriber
// reads why (or the token error box already said it).
TEST_F(KeyGeneration, EveryWayOutBeforeTheRequestIsSentRemovesTheNewKeyPair)
{
    SoftHsmToken token;
    Session().ModulePath = Wide(FAULTP11_MODULE);
    const std::string read = "Error::Method C_GetAttributeValue returned ";
    const std::string unsafe = "This token cannot keep the key safe: it would let the new private key be copied off "
                               "the token. The new key has been removed from the token and nothing was sent to the "
                               "authority. Use another token, refresh the token list and try again.";
    const std::string notSigned = "The token could not sign the certificate request for the new key. The new key has "
                                  "been removed from the token and nothing was sent to the authority. Connect the "
                                  "token, refresh the token list and try again.";
    const std::string notValid = "The certificate request signed by the token is not valid. The new key has been "
                                 "removed from the token and nothing was sent to the authority. Connect the token, "
                                 "refresh the token list and try again.";
    // message is what KeyGenerationAbortMessage() must return, box is the error box the token code
    // shows, and logged is text the log must contain. An empty message or box means none is
    // expected.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> settings;
        std::string message;  // KeyGenerationAbortMessage(), empty: none
        std::string box;      // the token code's error box, empty: none
        std::string logged;
    } cases[] = {
        {"key pair refused", {{"FAULTP11_FAIL", "C_GenerateKeyPair:CKR_DEVICE_MEMORY"}}, "",
         "Error::Method C_GenerateKeyPair returned CKR_DEVICE_MEMORY with error code [49]", ""},
        {"key extractable", {{"FAULTP11_EXTRACTABLE_KEYS", "1"}}, unsafe, "",
         "the token reports the private key extractable (CKA_EXTRACTABLE true)"},
        {"key not sensitive", {{"FAULTP11_INSENSITIVE_KEYS", "1"}}, unsafe, "",
         "the token reports the private key not sensitive (CKA_SENSITIVE false)"},
        {"key flags unreadable", {{"FAULTP11_FAIL", "C_GetAttributeValue:CKR_DEVICE_ERROR:1"}}, unsafe, "",
         "C_GetAttributeValue returned CKR_DEVICE_ERROR"},
        {"public values unreadable", {{"FAULTP11_FAIL", "C_GetAttributeValue:CKR_DEVICE_ERROR:3"}}, "",
         read + "CKR_DEVICE_ERROR with error code [48]", ""},
        {"private key's public values unreadable", {{"FAULTP11_FAIL", "C_GetAttributeValue:CKR_DEVICE_ERROR:5"}}, "",
         "Error::Method C_GetAttributeValue returned[300] CKR_DEVICE_ERROR with error code [48]", ""},
        {"sign init refused", {{"FAULTP11_FAIL", "C_SignInit:CKR_MECHANISM_INVALID"}}, notSigned, "",
         "Invalid C_SignInit Identifier specified. aborting ...\n"},
        {"signature length refused", {{"FAULTP11_FAIL", "C_Sign:CKR_DEVICE_ERROR:1"}}, notSigned, "",
         "C_Sign returned CKR_DEVICE_ERROR"},
        {"signature refused", {{"FAULTP11_FAIL", "C_Sign:CKR_DEVICE_ERROR:2"}}, notSigned, "",
         "C_Sign returned CKR_DEVICE_ERROR"},
        {"signature wrong", {{"FAULTP11_ALTER_SIGNATURE", "1"}}, notValid, "",
         "signature does not verify with the public key of the key pair on the token"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The UI and the log start afresh for each case, so the expected box and the log lines
        // belong to this case only.
        ui_.Clear();
        ClearLog();
        SlotList slots;
        {
            Settings settings(c.settings);
            EXPECT_FALSE(RunKeyGeneration(slots, L"123456"));
        }
        // The login itself succeeded in every case. Each failure comes after it, while or after
        // the key pair is made.
        EXPECT_TRUE(Session().TokenLoginOk);
        EXPECT_FALSE(Session().RequestSent);
        EXPECT_EQ(KeyGenerationAbortMessage(), c.message);
        std::vector<ScriptedUi::Message> boxes;
        if (!c.box.empty())
            boxes.push_back({c.box, MessageIcon::Error});
        EXPECT_EQ(ui_.Messages(), boxes);
        EXPECT_NE(LogText().find(c.logged), std::string::npos) << LogText();
        // When C_GenerateKeyPair is refused, no pair exists, so no removal line is expected.
        if (c.name != std::string("key pair refused")) {
            EXPECT_NE(LogText().find("New key pair removed from the token"), std::string::npos) << LogText();
        }
        EXPECT_EQ(downloads_, 0);
        // The token is empty after each case. The new pair was removed, and the next case starts
        // from the same empty token.
        EXPECT_TRUE(token.Objects().empty());
    }
    // The same module without faults: the way through.
    SlotList slots;
    // The same fault module with no settings left must complete: one request reaches the service
    // and one confirmation follows.
    EXPECT_TRUE(RunKeyGeneration(slots, L"123456"));
    EXPECT_EQ(downloads_, 1);
    EXPECT_EQ(confirmations_, 1);
    // This checks the log written since the last case's ClearLog, which is only the clean run's.
    EXPECT_EQ(LogText().find("C_SignInit returned CKR_MECHANISM_INVALID"), std::string::npos);
}

// Once the request has gone to the authority a certificate may exist for
// the key: whatever fails then, the pair stays on the token.
TEST_F(KeyGeneration, FailuresAfterTheRequestWasSentKeepTheKeys)
{
    SoftHsmToken token;
    Session().ModulePath = Wide(FAULTP11_MODULE);
    struct Case {
        const char* name;
        bool serviceIssues;
        std::vector<std::pair<std::string, std::string>> settings;
        bool abortMessage;  // the token code words the failure itself
    } cases[] = {
        {"no certificate issued", false, {}, false},
        {"certificate not stored", true, {{"FAULTP11_FAIL", "C_CreateObject:CKR_DEVICE_MEMORY"}}, true},
    };
    // Counts runs that made a key pair; each pair stays, so the counts on the token grow by one
    // per case.
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In the first case the service receives the request but issues nothing. In the second it
        // issues, but C_CreateObject fails, so the certificate is not stored.
        serviceIssues_ = c.serviceIssues;
        SlotList slots;
        {
            Settings settings(c.settings);
            EXPECT_FALSE(RunKeyGeneration(slots, L"123456"));
        }
        ++made;
        EXPECT_TRUE(Session().RequestSent);
        EXPECT_EQ(downloads_, made);
        // Only the storage failure gets the token code's own wording, which says the new key stays
        // on the token.
        EXPECT_EQ(KeyGenerationAbortMessage().find("the new key stays on it") != std::string::npos, c.abortMessage)
            << KeyGenerationAbortMessage();
        auto objects = token.Objects();
        EXPECT_EQ(OfClass(objects, CKO_PRIVATE_KEY).size(), static_cast<std::size_t>(made));
        EXPECT_EQ(OfClass(objects, CKO_PUBLIC_KEY).size(), static_cast<std::size_t>(made));
        EXPECT_TRUE(OfClass(objects, CKO_CERTIFICATE).empty());
    }
    // No case removed a pair, and neither run reached the confirmation step.
    EXPECT_EQ(LogText().find("New key pair removed"), std::string::npos);
    EXPECT_EQ(confirmations_, 0);
}

// The token is pulled after the key pair was made: the pair cannot be
// removed any more, and the subscriber and the log are told so.
TEST_F(KeyGeneration, TokenPulledBeforeSigningSaysTheKeyCouldNotBeRemoved)
{
    SoftHsmToken token;
    Session().ModulePath = Wide(FAULTP11_MODULE);
    // The trace file lies in the token's directory, so it goes away with the token.
    const std::string trace = (token.directory() / "road.trace").string();
    {
        Settings settings(std::vector<std::pair<std::string, std::string>>{{"FAULTP11_TRACE", trace}});
        SlotList slots;
        // The clean run records the PKCS#11 calls in order and leaves one key pair with its
        // certificate on the token.
        ASSERT_TRUE(RunKeyGeneration(slots, L"123456"));
    }
    const std::vector<std::string> road = TraceLines(trace);
    const auto signInit = std::find(road.begin(), road.end(), "C_SignInit");
    ASSERT_NE(signInit, road.end());
    // The position of C_SignInit in the clean run's trace, counted from 1. If it is the 20th line,
    // then signInit - road.begin() is 19 and pullAt is "20". The pulled run is expected to make
    // the same calls in the same order up to there.
    const std::string pullAt = std::to_string(signInit - road.begin() + 1);

    ui_.Clear();
    SlotList slots;
    {
        Settings settings(std::vector<std::pair<std::string, std::string>>{{"FAULTP11_PULL", pullAt}});
        EXPECT_FALSE(RunKeyGeneration(slots, L"123456"));
    }
    // The removal fails with CKR_DEVICE_REMOVED, and both the abort message and the log say the
    // key could not be removed.
    EXPECT_FALSE(Session().RequestSent);
    EXPECT_EQ(downloads_, 1);  // the clean run's only
    EXPECT_EQ(KeyGenerationAbortMessage(),
              "The token could not sign the certificate request for the new key. Nothing was sent to the "
              "authority. The new key could not be removed from the token (the token or its session is gone); it "
              "has no certificate and will not be used. Connect the token, refresh the token list and try again.");
    EXPECT_NE(LogText().find("Unable to remove the new key pair from the token: C_DestroyObject on the private key "
                             "returned CKR_DEVICE_REMOVED (the session with the token is gone)"),
              std::string::npos)
        << LogText();
    EXPECT_NE(LogText().find("C_SignInit returned CKR_DEVICE_REMOVED"), std::string::npos);
}

// What the token offers is read before any key is made: a token that cannot
// make a 2048-bit RSA pair or sign SHA-256 with RSA gets no key and no
// request; one that signs only raw RSA-PKCS gets its request signed that way,
// and the service (a test CA that verifies every request) issues.
TEST_F(KeyGeneration, MechanismsDecideBeforeAnyKeyIsMade)
{
    SoftHsmToken token;
    Session().ModulePath = Wide(FAULTP11_MODULE);
    const std::string trace = (token.directory() / "road.trace").string();
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> settings;
        std::string lacking;  // empty: the download completes
    } cases[] = {
        {"no SHA-256 RSA signing on the token", {{"FAULTP11_HIDE_MECHANISMS", "CKM_SHA256_RSA_PKCS"}}, ""},
        {"no RSA signing at all", {{"FAULTP11_HIDE_MECHANISMS", "CKM_SHA256_RSA_PKCS,CKM_RSA_PKCS"}},
         "it cannot sign with RSA over SHA-256 (neither CKM_SHA256_RSA_PKCS nor CKM_RSA_PKCS for 2048-bit keys)"},
        {"no RSA key pairs", {{"FAULTP11_HIDE_MECHANISMS", "CKM_RSA_PKCS_KEY_PAIR_GEN"}},
         "it cannot generate RSA key pairs (no CKM_RSA_PKCS_KEY_PAIR_GEN)"},
        {"keys too small", {{"FAULTP11_KEY_SIZES", "512:1024"}},
         "it cannot generate a 2048-bit RSA key pair (RSA key sizes 512 to 1024 bits)"},
        {"neither", {{"FAULTP11_HIDE_MECHANISMS", "CKM_RSA_PKCS_KEY_PAIR_GEN,CKM_SHA256_RSA_PKCS,CKM_RSA_PKCS"}},
         "it cannot generate RSA key pairs (no CKM_RSA_PKCS_KEY_PAIR_GEN); it cannot sign with RSA over SHA-256 "
         "(neither CKM_SHA256_RSA_PKCS nor CKM_RSA_PKCS for 2048-bit keys)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui_.Clear();
        ClearLog();
        const int downloadsBefore = downloads_;
        auto settings = c.settings;
        // Every case also traces its calls. The check below can then prove that C_GenerateKeyPair
        // was never called.
        settings.emplace_back("FAULTP11_TRACE", trace);
        SlotList slots;
        bool ok = false;
        {
            Settings set(settings);
            ok = RunKeyGeneration(slots, L"123456");
        }
        const std::vector<std::string> road = TraceLines(trace);
        // With only CKM_SHA256_RSA_PKCS hidden, the request is signed through CKM_RSA_PKCS. The
        // test CA verifies it and issues, so the run completes.
        if (c.lacking.empty()) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(downloads_, downloadsBefore + 1);
            EXPECT_NE(LogText().find("the request is signed through CKM_RSA_PKCS"), std::string::npos);
            continue;
        }
        EXPECT_FALSE(ok);
        // The abort message is built around the lacking text. When there are two lacks, they are
        // joined by "; ".
        EXPECT_EQ(KeyGenerationAbortMessage(),
                  "This token cannot be used for a signing certificate: " + c.lacking +
                      ". No key was made on it and nothing was sent to the authority. Connect a token that can, "
                      "refresh the token list and try again.");
        EXPECT_NE(LogText().find("The token lacks what a signing certificate needs: " + c.lacking), std::string::npos);
        EXPECT_TRUE(ui_.Messages().empty());
        // The mechanisms are judged before any key exists, so no key generation call appears in
        // the trace.
        EXPECT_EQ(std::count(road.begin(), road.end(), "C_GenerateKeyPair"), 0);
        EXPECT_EQ(downloads_, downloadsBefore);
        EXPECT_FALSE(Session().RequestSent);
    }
    // Only the one certificate of the download that completed, beside its key.
    auto objects = token.Objects();
    // Only the first case completed, so the token holds one private key and one certificate.
    EXPECT_EQ(OfClass(objects, CKO_PRIVATE_KEY).size(), 1u);
    EXPECT_EQ(OfClass(objects, CKO_CERTIFICATE).size(), 1u);
}

// The private key is asked for as not extractable. A token that refuses the
// attribute in a template gets the template without it, and the key it makes
// is used only when it reports it sensitive and not extractable.
TEST_F(KeyGeneration, PrivateKeyIsMadeToStayOnTheToken)
{
    SoftHsmToken token;
    Session().ModulePath = Wide(FAULTP11_MODULE);
    // There are three runs: one with no refusal, one with CKA_EXTRACTABLE refused with the
    // module's default return value, and one with it refused by CKR_TEMPLATE_INCONSISTENT.
    for (const char* refused : {"", "CKA_EXTRACTABLE", "CKA_EXTRACTABLE:CKR_TEMPLATE_INCONSISTENT"}) {
        SCOPED_TRACE(refused);
        ClearLog();
        SlotList slots;
        {
            Settings settings(std::vector<std::pair<std::string, std::string>>{{"FAULTP11_REFUSE_ATTRIBUTE", refused}});
            EXPECT_TRUE(RunKeyGeneration(slots, L"123456"));
        }
        // The retry without the attribute is logged exactly when an attribute was refused, which
        // is the case for both non-empty settings.
        EXPECT_EQ(LogText().find("generating again without it") != std::string::npos, *refused != '\0') << LogText();
    }
    // Read independently of the client: every key it made stays on the token.
    const auto flags = PrivateKeyFlags(token);
    // Each of the three runs left its private key, and every one must be not extractable and
    // sensitive, as read by the test's own session.
    ASSERT_EQ(flags.size(), 3u);
    for (const auto& [extractable, sensitive] : flags) {
        EXPECT_EQ(extractable, CK_FALSE);
        EXPECT_EQ(sensitive, CK_TRUE);
    }
}

TEST_F(KeyGeneration, ExceptionDuringGenerationEndsAsAFailedLogin)
{
    SoftHsmToken token;
    // The service step throws, and no confirmation step is given.
    SetDownloadSteps({[]() -> std::optional<std::string> { throw std::runtime_error("transport broke"); }, {}});
    SlotList slots;
    EXPECT_FALSE(RunKeyGeneration(slots, L"123456"));
    // The exception ends as a failed login: the flag is false, the log says so, and every recorded
    // session has been closed.
    EXPECT_FALSE(Session().TokenLoginOk);
    EXPECT_NE(LogText().find(",Token login failed\n"), std::string::npos);
    CK_SESSION_INFO info{};
    for (const auto& slot : slots) {
        if (slot.SessionHandle) {
            EXPECT_EQ(CurrentFunctionList()->C_GetSessionInfo(slot.SessionHandle, &info),
                      CKR_SESSION_HANDLE_INVALID);
        }
    }
}

TEST_F(KeyGeneration, WithTwoTokensOnlyTheFirstGetsAKeyAndCertificate)
{
    SoftHsmToken token("First", "123456", "12345678");
    token.AddToken("Second", "123456", "12345678");
    SlotList slots;
    ASSERT_TRUE(RunKeyGeneration(slots, L"123456"));
    EXPECT_EQ(downloads_, 1);
    EXPECT_EQ(confirmations_, 1);
    // Each token is read through a session of its own, opened by label and PIN. Both tokens share
    // the PIN 123456.
    auto first = std::make_unique<SoftHsmToken::TokenSession>("First", "123456")->Objects();
    auto second = std::make_unique<SoftHsmToken::TokenSession>("Second", "123456")->Objects();
    // One public key, one private key and one certificate make three objects, all on one of the
    // two tokens.
    EXPECT_EQ(first.size() + second.size(), 3u);  // one key pair and its certificate, on one token
    EXPECT_TRUE(first.empty() || second.empty());
}

TEST_F(KeyGeneration, RequestNamesTheTokenThatHoldsTheKey)
{
    SoftHsmToken token("First", "111111", "11111111");
    token.AddToken("Second", "222222", "22222222");
    // The password opens only the last token listed, so the slots before it
    // (the other token, the empty one) refuse the login.
    ASSERT_TRUE(PKCS11Manager::Create(Session().ModulePath));
    SlotList listed;
    // Two tokens and one empty slot are listed.
    ASSERT_EQ(PKCS11Manager::QuerySlots(listed), 3u);
    std::string label, serial;
    // Each match overwrites the one before, so label and serial end as those of the last listed of
    // the two tokens.
    for (const auto& slot : listed) {
        CK_TOKEN_INFO info{};
        ASSERT_EQ(CurrentFunctionList()->C_GetTokenInfo(slot.SlotId, &info), CKR_OK);
        std::string l = TrimTokenText(info.label, sizeof info.label);
        if (l == "First" || l == "Second") {
            label = l;
            serial = TrimTokenText(info.serialNumber, sizeof info.serialNumber);
        }
    }
    ASSERT_FALSE(serial.empty());
    SlotList slots;
    // Only that token's PIN is given, so every other slot refuses the login, and the key is made
    // on that token.
    ASSERT_TRUE(RunKeyGeneration(slots, label == "First" ? L"111111" : L"222222"));

    const unsigned char* p = lastRequest_.data();
    X509_REQ* request = d2i_X509_REQ(nullptr, &p, static_cast<long>(lastRequest_.size()));
    ASSERT_TRUE(request);
    X509_NAME* subject = X509_REQ_get_subject_name(request);
    ASN1_OBJECT* oid = OBJ_txt2obj("1.3.6.1.4.1.57301.4.2", 1);
    // The request's subject must hold an entry of this OID, and its value must equal the serial
    // number of the token that made the key.
    int at = X509_NAME_get_index_by_OBJ(subject, oid, -1);
    ASN1_OBJECT_free(oid);
    ASSERT_GE(at, 0);
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)), ASN1_STRING_length(value)),
              serial);
    X509_REQ_free(request);
}
