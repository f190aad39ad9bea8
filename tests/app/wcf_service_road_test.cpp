// Both enrolments, through the client calls, against a stand-in for an
// independent WCF service: it writes the data-contract namespace with a
// prefix of its own choosing (WCF writes d4p1: where it declares it on the
// element), issues a certificate for the request it receives and sends it in
// any of the value forms a WCF service may use, and may answer slowly. The
// signing certificate is installed on a SoftHSM2 token by the real code.
#include <gtest/gtest.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "certreq/Base64.h"
#include "certreq/DynamicPassword.h"
#include "certreq/PfxFile.h"
#include "service/DownloadCalls.h"
#include "service/LoginCalls.h"
#include "service/ServiceTestSeam.h"
#include "service/ReplyXml.h"
#include "session/EnrolmentSession.h"
#include "tests/service/LoopbackResponder.h"
#include "tests/service/WcfReplies.h"
#include "tests/support/Pkcs12Check.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/SoftHsmToken.h"
#include "tests/support/TempDir.h"
#include "tests/token/TestCertificates.h"
#include "token/KeyGeneration.h"
#include "base/Utf8Text.h"

namespace {

// How the issued signing certificate travels in WebServiceReturnValue.
enum class CertificateForm {
    Text,               // xsd:string holding Base64 of the DER
    BytesOfBase64Text,  // xsd:base64Binary whose bytes are that Base64 text
    DerBytes,           // xsd:base64Binary whose bytes are the DER certificate (WCF's byte[])
};

const char* Name(CertificateForm form)
{
    switch (form) {
    case CertificateForm::Text:
        return "string";
    case CertificateForm::BytesOfBase64Text:
        return "base64Binary of the Base64 text";
    case CertificateForm::DerBytes:
        return "base64Binary of the DER";
    }
    return "";
}

std::string Text(std::string_view xml, std::string_view localName)
{
    const ReplyXml read = ReadReplyXml(xml, localName);
    return read.Text ? std::string(*read.Text) : std::string();
}

// The stand-in service. It reads requests by local name, as a service must.
class WcfService {
public:
    std::string Prefix = "d4p1";
    std::string CertificateType = "Signing";
    CertificateForm Form = CertificateForm::Text;

    WcfService()
    {
        server_.RespondWith([this](const CapturedRequest& request) { return Answer(request); });
    }

    std::string baseUrl() const { return server_.baseUrl(); }
    LoopbackResponder& responder() { return server_; }
    int Confirmations() const { return confirmations_; }

private:
    std::string Answer(const CapturedRequest& request)
    {
        const std::string& p = Prefix;
        const auto action = [&](const char* operation) {
            return request.head.find(std::string("ITavrinDWCFService/") + operation + "\"") != std::string::npos;
        };
        std::string result;
        std::string operation;
        if (action("ValidateLogin")) {
            operation = "ValidateLogin";
            result = wcf::Result("", "Success", wcf::Nil("WebServiceReturnValue", p), p);
        } else if (action("FetchDNDetails")) {
            operation = "FetchDNDetails";
            const std::string fields =
                wcf::Field("ApplicationID", "2345678", p) + wcf::Field("CertificateTypeDescription", CertificateType, p) +
                wcf::Field("CommonName", "Asha Rao", p) + wcf::Field("Country", "IN", p) +
                wcf::Field("COUNTRYCODE", "IN", p) + wcf::Field("HASHAADHAAR", "aad#", p) +
                wcf::Field("StatusID", "4", p) + wcf::Field("SubscriberID", "889", p) +
                "<c:AadhaarNumber xmlns:c=\"urn:tavrin:identity\">XXXXXXXX1234</c:AadhaarNumber>";
            result = wcf::Result("", "Success", wcf::ApplicationValue(fields, p), p);
        } else if (action("DownloadCertificate")) {
            operation = "DownloadCertificate";
            result = wcf::Result("", "Success", CertificateValue(request.body), p);
        } else if (action("DownloadConfirmation")) {
            operation = "DownloadConfirmation";
            ++confirmations_;
            result = wcf::Result("", "Success", wcf::Nil("WebServiceReturnValue", p), p);
        } else {
            return LoopbackResponder::Http(wcf::Fault("unknown operation"), 500);
        }
        return LoopbackResponder::Http(wcf::Envelope(operation, result, Prefix));
    }

    std::string CertificateValue(const std::string& body)
    {
        if (CertificateType.find("Encryption") != std::string::npos)
            return wcf::StringValue(PfxText(Text(body, "EncryptionPWD")), Prefix);

        // A certificate for the key of the request, Base64 of the DER.
        const auto der = Base64Decode(Text(body, "strPKS10"));
        if (!der)
            return wcf::Nil("WebServiceReturnValue", Prefix);
        const unsigned char* p = der->data();
        const std::unique_ptr<X509_REQ, decltype(&X509_REQ_free)> request(
            d2i_X509_REQ(nullptr, &p, static_cast<long>(der->size())), &X509_REQ_free);
        if (!request)
            return wcf::Nil("WebServiceReturnValue", Prefix);
        const std::string certificate = ca_.Issue(X509_REQ_get0_pubkey(request.get()), "Asha Rao");
        switch (Form) {
        case CertificateForm::Text:
            return wcf::StringValue(certificate, Prefix);
        case CertificateForm::BytesOfBase64Text:
            return wcf::Base64Value(
                Base64Encode(reinterpret_cast<const unsigned char*>(certificate.data()), certificate.size()), Prefix);
        case CertificateForm::DerBytes:
            return wcf::Base64Value(certificate, Prefix);
        }
        return {};
    }

    // A PKCS#12 for a new key, Base64 in lines ended by CR LF, the CR written
    // as a character reference, as WCF writes it.
    std::string PfxText(const std::string& password) const
    {
        EVP_PKEY* key = EVP_RSA_gen(2048);
        const auto der = Base64Decode(ca_.Issue(key, "Asha Rao")).value();
        const unsigned char* p = der.data();
        X509* certificate = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
        PKCS12* pfx = PKCS12_create(password.c_str(), "Asha Rao", key, certificate, nullptr, 0, 0, 0, 0, 0);
        unsigned char* bytes = nullptr;
        const int length = i2d_PKCS12(pfx, &bytes);
        const std::string lines = Base64EncodeLines(bytes, static_cast<std::size_t>(length), 76);
        OPENSSL_free(bytes);
        PKCS12_free(pfx);
        X509_free(certificate);
        EVP_PKEY_free(key);
        std::string text;
        for (char c : lines)
            text += c == '\n' ? std::string("&#xD;\n") : std::string(1, c);
        return text;
    }

    testcert::TestCa ca_;
    std::atomic<int> confirmations_ {0};
    LoopbackResponder server_;  // last: stops answering before the rest goes
};

class WcfServiceRoad : public ::testing::Test {
protected:
    void SetUp() override { Restart(); }
    void TearDown() override { ResetServiceForTesting(); }

    // A fresh session, as after a new start of the program.
    void Restart()
    {
        ResetSession();
        ResetServiceForTesting();
        PointServerAt(ServerKind::Internal, service_.baseUrl());
    }

    // The login flow's calls; true when the DN details arrived.
    bool LogIn()
    {
        const std::string id = SplitServerPrefix("#2345678");
        const std::string code = LoginCodeGenerator().Generate(Utf8ToWide(id));
        return CallValidateLogin(id, "chal1234", "", code) == "Success" &&
               CallFetchDNDetails(Session().ApplicationIdNumber, code) == "Success";
    }

    // Login, key pair on a fresh token, download, installation, confirmation.
    // timeScale: the transport limits' scale (see SetServiceTimeScaleForTesting).
    void EnrolSigning(const std::string& what, double timeScale = 1.0)
    {
        SCOPED_TRACE(what);
        Restart();
        SetServiceTimeScaleForTesting(timeScale);
        service_.CertificateType = "Signing";
        const int confirmationsBefore = service_.Confirmations();
        ASSERT_TRUE(LogIn());
        EnrolmentSession& s = Session();
        s.CsrFields.CommonName = s.DnDetails.CommonName;
        s.CsrFields.CountryCode = s.DnDetails.COUNTRYCODE;
        s.SelectedProviderName = "TRUST KEY CSP V1.0";
        SoftHsmToken token;
        s.ModulePath = Utf8ToWide(SoftHsmToken::ModulePath());
        s.TokenLoginOk = true;
        SlotList slots;
        EXPECT_TRUE(RunKeyGeneration(slots, Utf8ToWide(token.userPin())));
        EXPECT_TRUE(ui_.Messages().empty()) << ::testing::PrintToString(ui_.Texts());
        EXPECT_EQ(service_.Confirmations(), confirmationsBefore + 1);

        // The certificate sits on the token beside its private key.
        std::vector<unsigned char> keyModulus, certificateModulus;
        int certificates = 0;
        for (const auto& o : token.Objects()) {
            if (o.objectClass == CKO_PRIVATE_KEY)
                keyModulus = o.modulus;
            if (o.objectClass == CKO_CERTIFICATE) {
                ++certificates;
                certificateModulus = testcert::CertificateModulus(o.value);
            }
        }
        EXPECT_EQ(certificates, 1);
        EXPECT_FALSE(keyModulus.empty());
        EXPECT_EQ(certificateModulus, keyModulus);
    }

    // Login, download, save and confirmation of an encryption certificate.
    // timeScale: the transport limits' scale (see SetServiceTimeScaleForTesting).
    void EnrolEncryption(const std::string& what, double timeScale = 1.0)
    {
        SCOPED_TRACE(what);
        Restart();
        SetServiceTimeScaleForTesting(timeScale);
        service_.CertificateType = "Encryption Certificate";
        const int confirmationsBefore = service_.Confirmations();
        ASSERT_TRUE(LogIn());
        Session().EncryptionPassword = "secret12";
        ASSERT_TRUE(CallDownloadCertificate());
        ASSERT_FALSE(Session().EncryptionKeyText.empty());
        TempDir dir;
        const auto file = dir.path() / "encryption.pfx";
        const PfxSaveResult saved = SavePfxFile(file.string());
        EXPECT_TRUE(saved.Saved) << saved.Error;
        EXPECT_TRUE(OpensWithPassword(file, "secret12"));
        EXPECT_NE(CallDownloadConfirmation().find("Success"), std::string::npos);
        EXPECT_EQ(service_.Confirmations(), confirmationsBefore + 1);
    }

    WcfService service_;
    ScriptedUi ui_;
};

TEST_F(WcfServiceRoad, BothEnrolmentsCompleteWhateverPrefixTheServiceWrites)
{
    for (const char* prefix : {"d4p1", "a"}) {
        service_.Prefix = prefix;
        EnrolSigning(prefix);
        // The Aadhaar row shows the number alone.
        EXPECT_EQ(Session().AnyItemText, "XXXXXXXX1234") << prefix;
        EnrolEncryption(prefix);
        EXPECT_EQ(Session().AnyItemText, "XXXXXXXX1234") << prefix;
    }
}

// Whatever form the certificate takes, it ends up on the token; a DER
// certificate sent as bytes used to leave the key pair alone on the token.
TEST_F(WcfServiceRoad, SigningCertificateIsInstalledInEveryValueForm)
{
    for (CertificateForm form :
         {CertificateForm::Text, CertificateForm::BytesOfBase64Text, CertificateForm::DerBytes}) {
        service_.Form = form;
        EnrolSigning(Name(form));
    }
}

// The service answers DownloadCertificate only once the certificate is
// issued. An answer after 75 s (past the 60 s limit of the other calls) must
// still be taken on both branches. Every transport limit and the service's
// delay are scaled by 0.01: 75 s become 0.75 s, the limits 0.6 s and 3 s.
TEST_F(WcfServiceRoad, SlowAuthorityStillDeliversOnBothBranches)
{
    service_.responder().DelayAnswers(std::chrono::milliseconds(750), [](const CapturedRequest& request) {
        return request.head.find("ITavrinDWCFService/DownloadCertificate\"") != std::string::npos;
    });
    EnrolSigning("slow signing", 0.01);
    EnrolEncryption("slow encryption", 0.01);
}

}  // namespace
