// The call wrappers against the authority simulator over 127.0.0.1: the whole
// road of an enrolment as the service sees it, and the simulator's fault modes.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <memory>

#include "session/EnrolmentSession.h"
#include "certreq/DynamicPassword.h"
#include "dialogs/VersionCheck.h"
#include "service/DownloadCalls.h"
#include "service/LoginCalls.h"
#include "service/ServiceTestSeam.h"
#include "tests/support/SimServer.h"

namespace {

// Binds an OpenSSL free function into the type. Each unique_ptr alias below then frees its object
// with the matching call and holds nothing beyond the pointer.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Request = std::unique_ptr<X509_REQ, Deleter<X509_REQ, X509_REQ_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;

std::string Base64(const unsigned char* data, int length)
{
    // EVP_EncodeBlock writes four characters per started group of three bytes, then a closing NUL,
    // hence the extra byte. For 5 bytes that is 8 characters in 9 bytes of room, and the resize
    // drops the NUL using the returned count.
    std::string out(static_cast<std::size_t>(4 * ((length + 2) / 3)) + 1, '\0');
    out.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, length)));
    return out;
}

std::string Unbase64(const std::string& text)
{
    // Decoding never yields more bytes than there are input characters, so text.size() is room
    // enough.
    std::string out(text.size(), '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                       reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    // A negative length means the text was not valid Base64. An empty string is returned then, the
    // same as for empty input.
    if (length < 0)
        return {};
    // EVP_DecodeBlock also counts the zero bytes that the padding stands for, so the trailing '='
    // are counted and taken off: "QQ==" decodes to 3 bytes, less 2, leaving 1.
    int padding = 0;
    for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it)
        ++padding;
    out.resize(static_cast<std::size_t>(length - padding));
    return out;
}

// A signed PKCS#10 request for the common name, as Base64 DER.
std::string MakeRequest(EVP_PKEY* key, const std::string& commonName)
{
    // The request has only a CN entry, in UTF-8. The key signs its own request with SHA-256, and
    // the DER goes out as one line of Base64.
    Request request(X509_REQ_new());
    X509_NAME* subject = X509_REQ_get_subject_name(request.get());
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                               -1, -1, 0);
    X509_REQ_set_pubkey(request.get(), key);
    X509_REQ_sign(request.get(), key, EVP_sha256());
    // Handed a null pointer, i2d_X509_REQ allocates the DER buffer itself; it is freed once the
    // Base64 copy exists.
    unsigned char* der = nullptr;
    const int length = i2d_X509_REQ(request.get(), &der);
    std::string text = Base64(der, length);
    OPENSSL_free(der);
    return text;
}

class AgainstSimulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test starts with an empty session and no chosen server. The internal server entry
        // is aimed at this test's simulator, and LogIn's '#' prefix then selects it.
        ResetSession();
        ResetServiceForTesting();
        PointServerAt(ServerKind::Internal, sim_.baseUrl());
    }

    // The login flow's part: server choice, version check, secure code, login
    // and DN details.
    void LogIn(const SimDemoApplication& application)
    {
        const std::string id = SplitServerPrefix(std::string("#") + application.Id);
        ASSERT_EQ(id, application.Id);
        // The version check reads the version file through the chosen profile, so it reaches the
        // simulator; "3.1.0" is what it must report.
        ASSERT_EQ(CheckVersion(), "3.1.0");
        // The generator takes the id as a wide string. The one code serves both the login and the
        // DN fetch.
        const std::string code = LoginCodeGenerator().Generate(std::wstring(id.begin(), id.end()));
        // An ASSERT in a void helper only returns from the helper, so a test calling LogIn goes on
        // running after a failed step and fails further on.
        ASSERT_EQ(CallValidateLogin(id, application.ChallengeCode, "", code), "Success");
        // The DN fetch sends the application number that the login stored in the session, not the
        // typed id.
        ASSERT_EQ(CallFetchDNDetails(Session().ApplicationIdNumber, code), "Success");
        ASSERT_EQ(Session().DnDetails.ApplicationID, application.Id);
    }

    SimServer sim_;
};

TEST_F(AgainstSimulator, SigningEnrolmentFromLoginToConfirmation)
{
    LogIn(SimDemo::Signing);
    const DnDetails& dn = Session().DnDetails;
    EXPECT_FALSE(dn.CommonName.empty());

    // A fresh 2048-bit RSA key; its public half must come back inside the issued certificate.
    const Key key(EVP_RSA_gen(2048));
    Session().CsrText = MakeRequest(key.get(), dn.CommonName);
    // The provider name travels with the download, and the simulator's state below shows it was
    // recorded.
    Session().SelectedProviderName = "SoftHSM";
    const std::optional<std::string> issued = CallDownloadCertificate();
    ASSERT_TRUE(issued.has_value()) << Session().LastDownloadError.value_or("");
    EXPECT_TRUE(Session().DownloadSucceeded);
    // A successful download empties the request text held in the session.
    EXPECT_EQ(Session().CsrText, "");

    // The certificate carries our key and verifies against the simulator's CA.
    const std::string der = Unbase64(*issued);
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    // d2i_X509 advances p past what it reads, hence a separate pointer instead of der.data()
    // itself.
    const Certificate certificate(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    ASSERT_TRUE(certificate);
    EXPECT_EQ(EVP_PKEY_eq(X509_get0_pubkey(certificate.get()), key.get()), 1);
    const std::string caPem = sim_.caPem();
    std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>> bio(BIO_new_mem_buf(caPem.data(), static_cast<int>(caPem.size())));
    const Certificate ca(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    ASSERT_TRUE(ca);
    // X509_verify returns 1 only when the certificate's signature checks against the CA's public
    // key.
    EXPECT_EQ(X509_verify(certificate.get(), X509_get0_pubkey(ca.get())), 1);

    const SimState afterDownload = sim_.state();
    // The state keys name the application 1234567, the id SimDemo::Signing must carry. Download 0
    // is the first and only one, and its host details must contain a '~'.
    EXPECT_EQ(afterDownload.count(SimDemo::Signing.Id, "downloads"), 1);
    EXPECT_EQ(afterDownload.value("app.1234567.download.0.cspSelected"), "SoftHSM");
    EXPECT_NE(afterDownload.value("app.1234567.download.0.hostDetails").find('~'), std::string::npos);

    EXPECT_EQ(CallDownloadConfirmation(), "Success");
    EXPECT_EQ(sim_.state().count(SimDemo::Signing.Id, "confirmations"), 1);
}

TEST_F(AgainstSimulator, EncryptionCertificateArrivesAsPkcs12)
{
    LogIn(SimDemo::Encryption);
    ASSERT_NE(Session().DnDetails.CertificateTypeDescription.find("Encryption"), std::string::npos);
    Session().EncryptionPassword = "Secret#2026";
    const std::optional<std::string> value = CallDownloadCertificate();
    ASSERT_TRUE(value.has_value()) << Session().LastDownloadError.value_or("");
    // The password is cleared from the session once the call has used it, while the key text is
    // kept.
    EXPECT_EQ(Session().EncryptionPassword, "");
    ASSERT_FALSE(Session().EncryptionKeyText.empty());

    const std::string der = Unbase64(*value);
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    std::unique_ptr<PKCS12, Deleter<PKCS12, PKCS12_free>> pkcs12(d2i_PKCS12(nullptr, &p, static_cast<long>(der.size())));
    ASSERT_TRUE(pkcs12);
    EVP_PKEY* privateKey = nullptr;
    X509* certificate = nullptr;
    // The container must open with the same password the session sent. PKCS12_parse hands out
    // plain pointers, which are freed by hand just below.
    ASSERT_EQ(PKCS12_parse(pkcs12.get(), "Secret#2026", &privateKey, &certificate, nullptr), 1);
    EVP_PKEY_free(privateKey);
    X509_free(certificate);
    EXPECT_EQ(CallDownloadConfirmation(), "Success");
}

TEST_F(AgainstSimulator, RejectionIsRecordedWithItsRemark)
{
    LogIn(SimDemo::OrganisationUnits);
    // The remark goes as a wide string. The simulator records it along with the DN field names
    // sent with the rejection.
    EXPECT_EQ(CallSubscriberReject(L"Wrong name"), "Success");
    const SimState state = sim_.state();
    EXPECT_EQ(state.count(SimDemo::OrganisationUnits.Id, "rejections"), 1);
    // The state key takes 4567890 as the id of SimDemo::OrganisationUnits.
    EXPECT_EQ(state.value("app.4567890.rejection.0.remark"), "Wrong name");
    const std::string fields = state.value("app.4567890.rejection.0.fieldNames");
    EXPECT_NE(fields.find("OrganisationUnit2"), std::string::npos) << fields;
    // A download after the rejection is refused.
    const Key key(EVP_RSA_gen(2048));
    Session().CsrText = MakeRequest(key.get(), Session().DnDetails.CommonName);
    // A rejected application gets no certificate: no value, the success flag stays false, and the
    // service leaves an error text.
    EXPECT_FALSE(CallDownloadCertificate().has_value());
    EXPECT_FALSE(Session().DownloadSucceeded);
    EXPECT_FALSE(Session().LastDownloadError.value_or("").empty());
}

TEST_F(AgainstSimulator, RefusalsAndFaultsGiveTheDocumentedResults)
{
    const std::string id = SplitServerPrefix("#1234567");
    const std::string code = LoginCodeGenerator().Generate(L"1234567");
    // A wrong challenge code gets a reply that is neither empty nor Success, and the simulator
    // counts it as one refusal.
    const std::string refusal = CallValidateLogin(id, "wrong", "", code);
    EXPECT_FALSE(refusal.empty());
    EXPECT_EQ(refusal.find("Success"), std::string::npos);
    EXPECT_EQ(sim_.state().count(id, "refusals"), 1);

    // Each of the simulator's four fault modes is armed for ValidateLogin in turn, and every one
    // reaches the caller as an empty string.
    for (const char* mode : {"fault", "garbage", "drop", "http500"}) {
        sim_.fail("ValidateLogin", mode);
        EXPECT_EQ(CallValidateLogin(id, SimDemo::Signing.ChallengeCode, "", code), "") << mode;
    }
    // This success shows that none of the modes armed above outlasts the call it broke.
    EXPECT_EQ(CallValidateLogin(id, SimDemo::Signing.ChallengeCode, "", code), "Success");
    sim_.fail("FetchDNDetails", "failure");
    // A failure reply to the DN fetch still returns text, but no DN details reach the session.
    EXPECT_FALSE(CallFetchDNDetails(Session().ApplicationIdNumber, code).empty());
    EXPECT_EQ(Session().DnDetails.ApplicationID, "");
}

TEST_F(AgainstSimulator, OversizedRequestIsRefusedUnreadAndTheServiceAnswersOn)
{
    LogIn(SimDemo::Signing);
    // 3u << 20 is 3,145,728 bytes of request text.
    Session().CsrText.assign(3u << 20, 'A');  // above the simulator's 1 MB cap
    Session().LastDownloadError = "before";
    EXPECT_FALSE(CallDownloadCertificate().has_value());
    EXPECT_EQ(Session().LastDownloadError, "before");  // no service answer at all
    // The operation's call counter stays at zero, so the simulator turned the request away before
    // running DownloadCertificate.
    EXPECT_EQ(sim_.state().number("calls.DownloadCertificate"), 0);

    const Key key(EVP_RSA_gen(2048));
    Session().CsrText = MakeRequest(key.get(), Session().DnDetails.CommonName);
    // A normal-sized request right afterwards succeeds, so the refusal left the simulator serving.
    EXPECT_TRUE(CallDownloadCertificate().has_value()) << Session().LastDownloadError.value_or("");
}

TEST_F(AgainstSimulator, AlreadyDownloadedApplicationIsRefused)
{
    LogIn(SimDemo::AlreadyDownloaded);
    const Key key(EVP_RSA_gen(2048));
    Session().CsrText = MakeRequest(key.get(), Session().DnDetails.CommonName);
    // Set beforehand so the test shows that the refusal resets it to false.
    Session().DownloadSucceeded = true;
    EXPECT_FALSE(CallDownloadCertificate().has_value());
    EXPECT_FALSE(Session().DownloadSucceeded);
    EXPECT_FALSE(Session().LastDownloadError.value_or("").empty());
    // With no certificate issued, the confirmation does not come back as Success.
    EXPECT_NE(CallDownloadConfirmation(), "Success");
}

}  // namespace
