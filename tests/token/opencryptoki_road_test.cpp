// The signing download's token road on openCryptoki's soft token, against
// the authority simulator over 127.0.0.1: the same road as on SoftHSM2, on a
// token that has no CKM_SHA256_RSA_PKCS and makes private keys extractable
// unless told otherwise.
#include <gtest/gtest.h>

#include <optional>

#include "certreq/DynamicPassword.h"
#include "service/LoginCalls.h"
#include "service/ServerProfile.h"
#include "service/ServiceTestSeam.h"
#include "session/EnrolmentSession.h"
#include "tests/support/OpenCryptokiToken.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/SimServer.h"
#include "tests/token/TestCertificates.h"
#include "tests/token/RoadLogin.h"
#include "tests/token/TokenTestKit.h"
#include "token/KeyGeneration.h"

// Runs the client's key-generation and certificate-download road against an openCryptoki soft
// token started for each test, with the internal server pointed at a local simulator. The test
// then inspects what the road left on the token. SetUp skips when openCryptoki is absent, starts
// the token, and clears the log, session and service state before pointing the server at the
// simulator. TearDown resets the service again. LogIn logs in through the simulator for one
// application with the openCryptoki module, and RunRoad then runs key generation with the token's
// user PIN.
OPENCRYPTOKI_TEST_PROCESS();

using namespace tokentest;

namespace {

class OpenCryptokiRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_OPENCRYPTOKI();
        // token_ is optional so the token is started only after the skip check has passed.
        token_.emplace();
        ClearLog();
        ResetSession();
        ResetServiceForTesting();
        PointServerAt(ServerKind::Internal, sim_.baseUrl());
    }
    void TearDown() override { ResetServiceForTesting(); }

    void LogIn(const SimDemoApplication& application)
    {
        LogInForTheRoad(application, OpenCryptokiToken::ModulePath());
    }

    bool RunRoad()
    {
        SlotList slots;
        return RunKeyGeneration(slots, Utf8ToWide(token_->userPin()));
    }

    SimServer sim_;
    std::optional<OpenCryptokiToken> token_;
    ScriptedUi ui_;
};

}  // namespace

TEST_F(OpenCryptokiRoad, SigningDownloadEndsWithTheCertificateBesideItsKey)
{
    LogIn(SimDemo::Signing);
    EXPECT_TRUE(RunRoad()) << LogText();
    EXPECT_TRUE(Session().KeyPairGenerated);
    EXPECT_TRUE(Session().DownloadSucceeded);
    EXPECT_TRUE(ui_.Messages().empty()) << ::testing::PrintToString(ui_.Texts());
    EXPECT_EQ(sim_.state().count(SimDemo::Signing.Id, "downloads"), 1);
    EXPECT_EQ(sim_.state().count(SimDemo::Signing.Id, "confirmations"), 1);
    EXPECT_NE(LogText().find("Certificate read back from the token matches the download"), std::string::npos);

    // Every object is scanned; private keys and certificates are counted, and the last public key
    // seen is kept.
    int keys = 0, certificates = 0;
    SoftHsmToken::Object key, publicKey, certificate;
    for (const auto& o : token_->Objects()) {
        if (o.objectClass == CKO_PRIVATE_KEY)
            key = o, ++keys;
        if (o.objectClass == CKO_PUBLIC_KEY)
            publicKey = o;
        if (o.objectClass == CKO_CERTIFICATE)
            certificate = o, ++certificates;
    }
    ASSERT_EQ(keys, 1);
    ASSERT_EQ(certificates, 1);
    ASSERT_EQ(key.id.size(), 39u);
    // The certificate shares the key's id and label, and its modulus equals the public key's,
    // which ties the download to the pair generated on the road.
    EXPECT_EQ(certificate.id, key.id);
    EXPECT_EQ(certificate.label, key.label);
    EXPECT_EQ(publicKey.id, key.id);
    EXPECT_EQ(testcert::CertificateModulus(certificate.value), publicKey.modulus);
}

TEST_F(OpenCryptokiRoad, KeyMadeOnTheRoadCannotBeWrappedOffTheToken)
{
    LogIn(SimDemo::Signing);
    ASSERT_TRUE(RunRoad()) << LogText();  // a road that failed before sending leaves no key to try

    const auto session = token_->OpenSession();
    CK_FUNCTION_LIST* f = session->f();
    const CK_SESSION_HANDLE s = session->handle();
    const auto privateKeys = session->Find(CKO_PRIVATE_KEY);
    ASSERT_EQ(privateKeys.size(), 1u) << LogText();

    // The attribute comes back as the single byte CK_FALSE even though this token makes keys
    // extractable unless told otherwise, so the road's template must ask for that explicitly.
    EXPECT_EQ(ReadAttribute(f, s, privateKeys.front(), CKA_EXTRACTABLE), std::vector<unsigned char>{CK_FALSE});
    EXPECT_EQ(session->WrapUnderNewAesKey(privateKeys.front()), CKR_KEY_UNEXTRACTABLE);
}
