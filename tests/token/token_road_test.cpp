// The whole token road of a signing download against the authority
// simulator over 127.0.0.1 and a SoftHSM2 token, checked on the token with
// OpenSC's pkcs11-tool and in the simulator's record.
#include <gtest/gtest.h>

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
#include "tests/token/TokenTestKit.h"
#include "token/KeyGeneration.h"

using namespace tokentest;

namespace {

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

    // Logs in as the window does and copies the DN details into the request
    // fields as the Download click does.
    void LogIn(const SimDemoApplication& application)
    {
        std::string id = SplitServerPrefix(std::string("#") + application.Id);
        std::string code = LoginCodeGenerator().Generate(Wide(id));
        ASSERT_NE(CallValidateLogin(id, application.ChallengeCode, "", code).find("Success"), std::string::npos);
        ASSERT_NE(CallFetchDNDetails(Session().ApplicationIdNumber, code).find("Success"), std::string::npos);
        const DnDetails& dn = Session().DnDetails;
        CsrFields& f = Session().CsrFields;
        f.CommonName = dn.CommonName;
        f.EmailId = dn.EmailID;
        f.Organization = dn.Organization;
        f.OrganizationUnit = dn.OrganizationUnit;
        f.State = dn.State;
        f.PostalCode = dn.PinCode;
        f.CountryCode = dn.COUNTRYCODE;
        f.HashedPan = dn.HASHEDDNPAN;
        Session().SelectedProviderName = "TRUST KEY CSP V1.0";
        Session().ModulePath = Wide(SoftHsmToken::ModulePath());
        Session().TokenLoginOk = true;
    }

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
    EXPECT_EQ(sim_.state().count(SimDemo::Signing.Id, "downloads"), 1);
    EXPECT_EQ(sim_.state().count(SimDemo::Signing.Id, "confirmations"), 1);
    EXPECT_TRUE(ui_.Messages().empty());

    // The simulator's certificate carries the token key, ID and label.
    SoftHsmToken::Object key, certificate;
    for (const auto& o : token_.Objects()) {
        if (o.objectClass == CKO_PRIVATE_KEY)
            key = o;
        if (o.objectClass == CKO_CERTIFICATE)
            certificate = o;
    }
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
    for (int i = 0; i < 39; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", key.id[i]);
        hexId += two;
    }
    EXPECT_EQ(Occurrences(listing, "Certificate Object"), 1) << listing;
    EXPECT_EQ(Occurrences(listing, "Private Key Object; RSA"), 1) << listing;
    EXPECT_NE(listing.find("RSA 2048 bits"), std::string::npos) << listing;
    EXPECT_EQ(Occurrences(listing, "ID:         " + hexId), 3) << listing;
    EXPECT_NE(listing.find("CN=" + Session().CsrFields.CommonName + ","), std::string::npos) << listing;
}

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
