// The signing download under Windows: a login at the authority simulator
// (the Linux one, over loopback; its base URL in QUILLET_SIM_URL), then the
// key pair, request, download, installation and confirmation through the
// session code against SoftHSM2 built for Windows, loaded as the program
// loads a vendor's module. Checked on the token through the module, with
// OpenSSL against the simulator's CA, and in the simulator's record.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "base/Utf8Text.h"
#include "base/WideText.h"
#include "service/ServiceTestSeam.h"
#include "session/EnrolmentSession.h"
#include "tests/support/ScriptedUi.h"
#include "tests/token/RoadLogin.h"
#include "tests/token/TestCertificates.h"
#include "tests/windows/RoadKit.h"
#include "tests/windows/SimControl.h"
#include "tests/windows/WineToken.h"
#include "token/KeyGeneration.h"

namespace {

using roadkit::IssuedBy;
using roadkit::LogText;
using roadkit::SimUrl;

const SimDemoApplication& Application = SimDemo::Signing;

int Occurrences(const std::string& text, const std::string& what)
{
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

std::vector<WineToken::Object> OfClass(const std::vector<WineToken::Object>& objects, CK_OBJECT_CLASS cls)
{
    std::vector<WineToken::Object> out;
    for (const auto& o : objects)
        if (o.objectClass == cls)
            out.push_back(o);
    return out;
}

class SigningRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (SimUrl().empty())
            GTEST_SKIP() << "QUILLET_SIM_URL is not set: the signing road needs the authority simulator";
        sim_.emplace(SimUrl());
        // The demo application takes one confirmed download per run of the
        // simulator: start it afresh (the test command keeps every other
        // test that uses this application from running meanwhile).
        sim_->Reset();
        std::remove("Log/Quillet.txt");
        ResetSession();
        ResetServiceForTesting();
        PointServerAt(ServerKind::Internal, SimUrl());
        token_.emplace("Quillet Wine Road");
        tokentest::LogInForTheRoad(Application, WideToUtf8(WineToken::ModulePath().wstring()));
    }
    void TearDown() override { ResetServiceForTesting(); }

    std::optional<SimControl> sim_;
    std::optional<WineToken> token_;
    ScriptedUi ui_;
};

}  // namespace

TEST_F(SigningRoad, EnrolmentEndsWithTheCertificateBesideItsKeyOnTheToken)
{
    SlotList slots;
    ASSERT_TRUE(RunKeyGeneration(slots, Utf8ToWide(token_->userPin())))
        << KeyGenerationAbortMessage() << "\n"
        << LogText();
    EXPECT_TRUE(Session().KeyPairGenerated);
    EXPECT_TRUE(Session().DownloadSucceeded);
    EXPECT_TRUE(ui_.Messages().empty());
    EXPECT_EQ(sim_->Count(Application.Id, "downloads"), 1);
    EXPECT_EQ(sim_->Count(Application.Id, "confirmations"), 1);
    const std::string log = LogText();
    EXPECT_NE(log.find("Certificate read back from the token matches the download"), std::string::npos) << log;
    EXPECT_EQ(log.find(token_->userPin()), std::string::npos) << "the PIN reached the log";

    // On the token: the key pair and the certificate, linked by one CKA_ID
    // and one CKA_LABEL, and a private key that cannot leave it.
    const auto objects = token_->Objects();
    const auto privateKeys = OfClass(objects, CKO_PRIVATE_KEY);
    const auto publicKeys = OfClass(objects, CKO_PUBLIC_KEY);
    const auto certificates = OfClass(objects, CKO_CERTIFICATE);
    ASSERT_EQ(privateKeys.size(), 1u);
    ASSERT_EQ(publicKeys.size(), 1u);
    ASSERT_EQ(certificates.size(), 1u);
    const WineToken::Object& key = privateKeys[0];
    const WineToken::Object& certificate = certificates[0];
    EXPECT_EQ(key.id.size(), 39u);
    EXPECT_FALSE(key.label.empty());
    for (const WineToken::Object* o : {&publicKeys[0], &certificate}) {
        EXPECT_EQ(o->id, key.id);
        EXPECT_EQ(o->label, key.label);
    }
    EXPECT_EQ(key.sensitive, std::vector<unsigned char>{CK_TRUE});
    EXPECT_EQ(key.extractable, std::vector<unsigned char>{CK_FALSE});

    // The certificate is the authority's, for this key and this subscriber.
    EXPECT_EQ(testcert::CertificateModulus(certificate.value), key.modulus);
    EXPECT_TRUE(IssuedBy(certificate.value, sim_->CaPem()));
    const unsigned char* p = certificate.value.data();
    std::unique_ptr<X509, decltype(&X509_free)> x509(
        d2i_X509(nullptr, &p, static_cast<long>(certificate.value.size())), X509_free);
    ASSERT_TRUE(x509);
    char commonName[256] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(x509.get()), NID_commonName, commonName, sizeof commonName);
    EXPECT_EQ(std::string(commonName), Session().CsrFields.CommonName);
}

TEST_F(SigningRoad, AWrongPinSendsNothingAndLeavesTheTokenAsItWas)
{
    SlotList slots;
    EXPECT_FALSE(RunKeyGeneration(slots, L"not the PIN"));
    EXPECT_FALSE(Session().TokenLoginOk);
    EXPECT_FALSE(Session().RequestSent);
    EXPECT_FALSE(Session().KeyPairGenerated);
    EXPECT_EQ(Occurrences(LogText(), "Error::Method C_Login returned CKR_PIN_INCORRECT"), 1) << LogText();

    const auto state = sim_->State();
    EXPECT_EQ(state.count("calls.DownloadCertificate") ? state.at("calls.DownloadCertificate") : "0", "0");
    EXPECT_EQ(state.count("calls.DownloadConfirmation") ? state.at("calls.DownloadConfirmation") : "0", "0");
    EXPECT_TRUE(token_->Objects().empty());
}
