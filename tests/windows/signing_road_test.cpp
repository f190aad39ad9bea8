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
#include "tests/windows/RoadKit.h"
#include "tests/windows/SimControl.h"
#include "tests/windows/WineToken.h"
#include "token/KeyGeneration.h"

namespace {

using roadkit::LogText;

const SimDemoApplication& Application = SimDemo::Signing;

int Occurrences(const std::string& text, const std::string& what)
{
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class SigningRoad : public roadkit::SimulatorRoad {
protected:
    void StartRoad() override
    {
        token_.emplace("Quillet Wine Road");
        tokentest::LogInForTheRoad(Application, WideToUtf8(WineToken::ModulePath().wstring()));
    }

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

    // On the token: the certificate beside its key, issued for that key by
    // the authority to this subscriber.
    std::vector<unsigned char> certificate;
    ASSERT_NO_FATAL_FAILURE(roadkit::ExpectCertificateBesideItsKey(token_->Objects(), sim_->CaPem(), &certificate));
    const unsigned char* p = certificate.data();
    std::unique_ptr<X509, decltype(&X509_free)> x509(d2i_X509(nullptr, &p, static_cast<long>(certificate.size())),
                                                     X509_free);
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
