// The whole token road of a signing download against the authority
// simulator over 127.0.0.1 and a SoftHSM2 token, checked on the token with
// OpenSC's pkcs11-tool and in the simulator's record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "session/EnrolmentSession.h"
#include "certreq/DynamicPassword.h"
#include "service/LoginCalls.h"
#include "service/ServerProfile.h"
#include "service/ServiceTestSeam.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/SimServer.h"
#include "tests/support/SoftHsmToken.h"
#include "tests/token/TestCertificates.h"
#include "tests/token/RoadLogin.h"
#include "tests/token/TokenTestKit.h"
#include "token/KeyGeneration.h"

using namespace tokentest;

namespace {

// Each test gets its own simulator, token and scripted UI as members. SetUp clears the log,
// session and service state, then points the internal server profile at the simulator. TearDown
// resets the service again so a later test never reaches this simulator.
class TokenRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearLog();
        ResetSession();
        ResetServiceForTesting();
        PointServerAt(ServerKind::Internal, sim_.baseUrl());
    }
    void TearDown() override { ResetServiceForTesting(); }

    // Logs in as the given demo application through the SoftHSM2 module, leaving the session ready
    // for RunKeyGeneration.
    void LogIn(const SimDemoApplication& application) { LogInForTheRoad(application, SoftHsmToken::ModulePath()); }

    SimServer sim_;
    SoftHsmToken token_;
    ScriptedUi ui_;
};

}  // namespace

TEST_F(TokenRoad, SigningDownloadEndsWithTheCertificateBesideItsKeyAndAConfirmation)
{
    LogIn(SimDemo::Signing);
    SlotList slots;
    ASSERT_TRUE(RunKeyGeneration(slots, L"123456"));
    EXPECT_TRUE(Session().KeyPairGenerated);
    EXPECT_TRUE(Session().DownloadSucceeded);
    // The simulator counts per demo application id: exactly one download and one confirmation for
    // this road.
    EXPECT_EQ(sim_.state().count(SimDemo::Signing.Id, "downloads"), 1);
    EXPECT_EQ(sim_.state().count(SimDemo::Signing.Id, "confirmations"), 1);
    EXPECT_TRUE(ui_.Messages().empty());
    EXPECT_NE(LogText().find("Certificate read back from the token matches the download"), std::string::npos);

    // The simulator's certificate carries the token key, ID and label.
    SoftHsmToken::Object key, certificate;
    // If several objects of a class existed the last one would win; on this fresh token there is
    // one of each.
    for (const auto& o : token_.Objects()) {
        if (o.objectClass == CKO_PRIVATE_KEY)
            key = o;
        if (o.objectClass == CKO_CERTIFICATE)
            certificate = o;
    }
    // The ID is 39 bytes, the same length the hex loop below walks.
    ASSERT_EQ(key.id.size(), 39u);
    EXPECT_EQ(certificate.id, key.id);
    EXPECT_EQ(certificate.label, key.label);
    EXPECT_EQ(testcert::CertificateModulus(certificate.value), key.modulus);

    // An independent reader sees the same.
    ASSERT_EQ(RunProgram({"pkcs11-tool", "--module", SoftHsmToken::ModulePath(), "--token-label", token_.label(),
                          "--login", "--pin", token_.userPin(), "-O"},
                         "objects.txt"),
              0);
    std::ifstream in("objects.txt");
    std::string listing((std::istreambuf_iterator<char>(in)), {});
    std::string hexId;
    // Builds the ID as lowercase hex, two characters per byte, so 39 bytes give 78 characters. The
    // three-character buffer leaves room for snprintf's NUL.
    for (int i = 0; i < 39; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", key.id[i]);
        hexId += two;
    }
    EXPECT_EQ(Occurrences(listing, "Certificate Object"), 1) << listing;
    EXPECT_EQ(Occurrences(listing, "Private Key Object; RSA"), 1) << listing;
    EXPECT_NE(listing.find("RSA 2048 bits"), std::string::npos) << listing;
    // Three matches: the certificate, the private key and the public key each print the shared ID.
    EXPECT_EQ(Occurrences(listing, "ID:         " + hexId), 3) << listing;
    // The trailing comma makes the common name match a whole value, not a prefix of a longer one.
    EXPECT_NE(listing.find("CN=" + Session().CsrFields.CommonName + ","), std::string::npos) << listing;
}

// The AlreadyDownloaded application refuses the download after the token login and key generation.
// The private key stays on the token, KeyPairGenerated stays false, no certificate is stored, and
// nothing is confirmed.
TEST_F(TokenRoad, RefusedDownloadKeepsTheKeyPairAndSendsNoConfirmation)
{
    LogIn(SimDemo::AlreadyDownloaded);
    SlotList slots;
    EXPECT_FALSE(RunKeyGeneration(slots, L"123456"));
    EXPECT_TRUE(Session().TokenLoginOk);
    EXPECT_FALSE(Session().KeyPairGenerated);
    EXPECT_FALSE(Session().DownloadSucceeded);
    ASSERT_TRUE(Session().LastDownloadError);
    EXPECT_FALSE(Session().LastDownloadError->empty());
    EXPECT_EQ(sim_.state().count(SimDemo::AlreadyDownloaded.Id, "confirmations"), 0);
    int keys = 0, certificates = 0;
    for (const auto& o : token_.Objects()) {
        keys += o.objectClass == CKO_PRIVATE_KEY;
        certificates += o.objectClass == CKO_CERTIFICATE;
    }
    EXPECT_EQ(keys, 1);
    EXPECT_EQ(certificates, 0);
}

// A token that stores something other than what it was given: the fault
// module changes one attribute when it is read back after the certificate
// was created. The download is then neither confirmed nor shown as done, and
// nothing is taken off the token.
TEST_F(TokenRoad, CertificateThatDoesNotReadBackRightIsNotConfirmed)
{
    // The module is switched to the fault module only after the login, so it sits over SoftHSM2
    // just for the download runs.
    LogIn(SimDemo::Signing);
    Session().ModulePath = Wide(FAULTP11_MODULE);
    const std::string unconfirmed =
        "The certificate was written to your token, but when Quillet read it back it did not match the "
        "certificate issued for your new key. The download has not been confirmed and is not complete. Keep the "
        "token as it is (the new key and the certificate stay on it) and contact customer care.";
    struct Case {
        const char* name;
        CK_ATTRIBUTE_TYPE attribute;
        CK_OBJECT_CLASS onClass;
        const char* logged;  // what the log names as wrong
    } cases[] = {
        {"certificate value", CKA_VALUE, CKO_CERTIFICATE, "CKA_VALUE is not the certificate the service issued"},
        {"modulus", CKA_MODULUS, CKO_PUBLIC_KEY, "not the public key of the key pair made on the token"},
        {"exponent", CKA_PUBLIC_EXPONENT, CKO_PUBLIC_KEY, "not the public key of the key pair made on the token"},
        {"certificate ID", CKA_ID, CKO_CERTIFICATE, "do not share one CKA_ID"},
        {"public key label", CKA_LABEL, CKO_PUBLIC_KEY, "do not share one CKA_LABEL"},
    };
    // Each failed run leaves its key pair and certificate on the token. For example, after the
    // third row the test expects 3 downloads in the simulator and 3 of each object on the token.
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui_.Clear();
        ::setenv("FAULTP11_ALTER_ATTRIBUTE", std::to_string(c.attribute).c_str(), 1);
        ::setenv("FAULTP11_ALTER_CLASS", std::to_string(c.onClass).c_str(), 1);
        SlotList slots;
        // Set before each run, as the window does before a download.
        Session().TokenLoginOk = true;
        // The alter variables are set only around this call, so the final run after the loop reads
        // back unaltered.
        EXPECT_FALSE(RunKeyGeneration(slots, L"123456"));
        ::unsetenv("FAULTP11_ALTER_ATTRIBUTE");
        ::unsetenv("FAULTP11_ALTER_CLASS");
        ++made;

        EXPECT_TRUE(Session().TokenLoginOk);  // the window locks, no password question
        EXPECT_FALSE(Session().KeyPairGenerated);
        EXPECT_EQ(ui_.Messages(), (std::vector<ScriptedUi::Message>{{unconfirmed, MessageIcon::Error}}));
        EXPECT_NE(LogText().find("Certificate on the token does not match the download: "), std::string::npos);
        EXPECT_NE(LogText().find(c.logged), std::string::npos) << LogText();
        const SimState state = sim_.state();
        EXPECT_EQ(state.count(SimDemo::Signing.Id, "downloads"), made);
        EXPECT_EQ(state.count(SimDemo::Signing.Id, "confirmations"), 0);
        int keys = 0, publicKeys = 0, certificates = 0;
        for (const auto& o : token_.Objects()) {
            keys += o.objectClass == CKO_PRIVATE_KEY;
            publicKeys += o.objectClass == CKO_PUBLIC_KEY;
            certificates += o.objectClass == CKO_CERTIFICATE;
        }
        EXPECT_EQ(keys, made);
        EXPECT_EQ(publicKeys, made);
        EXPECT_EQ(certificates, made);
    }

    // The same module reading back truly: the download is confirmed.
    ui_.Clear();
    SlotList slots;
    // Same fault module with no alteration: the read back matches, and this time exactly one
    // confirmation is recorded.
    EXPECT_TRUE(RunKeyGeneration(slots, L"123456"));
    EXPECT_TRUE(ui_.Messages().empty());
    EXPECT_NE(LogText().find("Certificate read back from the token matches the download"), std::string::npos);
    EXPECT_EQ(sim_.state().count(SimDemo::Signing.Id, "confirmations"), 1);
}

// The token stops answering while the stored certificate is read back: the
// subscriber is told the check could not be made, not that the certificate
// is wrong; the log names the call and its answer.
TEST_F(TokenRoad, ReadBackTheTokenDoesNotAnswerIsNotCalledAMismatch)
{
    LogIn(SimDemo::Signing);
    Session().ModulePath = Wide(FAULTP11_MODULE);
    const std::string trace = (token_.directory() / "road.trace").string();
    // First a certificate that reads back wrong (the road up to the read
    // back is the same), to learn which read is the first after the store.
    ::setenv("FAULTP11_TRACE", trace.c_str(), 1);
    ::setenv("FAULTP11_ALTER_ATTRIBUTE", std::to_string(CKA_VALUE).c_str(), 1);
    SlotList first;
    EXPECT_FALSE(RunKeyGeneration(first, L"123456"));
    ::unsetenv("FAULTP11_ALTER_ATTRIBUTE");
    ::unsetenv("FAULTP11_TRACE");
    ASSERT_EQ(ui_.Messages().size(), 1u);
    const std::string mismatch = ui_.Messages()[0].text;
    EXPECT_NE(mismatch.find("did not match"), std::string::npos);
    // Cleared so the log checks below see only the second run.
    ClearLog();
    // Counts the attribute reads that come before C_CreateObject in the first run's trace. The
    // second run follows the same road, so read number readsBeforeCreate + 1 is the first after
    // the store. For example, 4 reads before the store target the fifth.
    int readsBeforeCreate = 0;
    {
        std::ifstream in(trace);
        for (std::string call; std::getline(in, call) && call != "C_CreateObject";)
            readsBeforeCreate += call == "C_GetAttributeValue";
    }
    ui_.Clear();
    const std::string fault = "C_GetAttributeValue:CKR_DEVICE_REMOVED:" + std::to_string(readsBeforeCreate + 1);
    ::setenv("FAULTP11_FAIL", fault.c_str(), 1);
    SlotList slots;
    Session().TokenLoginOk = true;
    const bool ok = RunKeyGeneration(slots, L"123456");
    ::unsetenv("FAULTP11_FAIL");
    EXPECT_FALSE(ok);
    EXPECT_EQ(ui_.Messages(),
              (std::vector<ScriptedUi::Message>{
                  {"The certificate was written to your token, but Quillet could not read it back to check it: the "
                   "token did not answer. The download has not been confirmed and is not complete. Keep the token "
                   "as it is (the new key and the certificate stay on it) and contact customer care.",
                   MessageIcon::Error}}));
    EXPECT_NE(LogText().find("Certificate on the token could not be read back: cannot read the certificate's "
                             "CKA_VALUE: C_GetAttributeValue returned CKR_DEVICE_REMOVED"),
              std::string::npos)
        << LogText();
    // The failed read must not be reported as a mismatch; the earlier mismatch text was removed
    // from the log by ClearLog.
    EXPECT_EQ(LogText().find("does not match the download"), std::string::npos);
    // Two downloads, the altered one and this one, and neither was confirmed.
    EXPECT_EQ(sim_.state().count(SimDemo::Signing.Id, "downloads"), 2);
    EXPECT_EQ(sim_.state().count(SimDemo::Signing.Id, "confirmations"), 0);
}
