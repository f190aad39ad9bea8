// Downloads from the simulator through real sockets: certificates issued for
// PKCS#10 requests verify against its CA and carry the request's key; PKCS#12
// files open with the password sent; refusals leave nothing issued.
#include "tests/sim/SimCsr.h"
#include "tests/sim/SimRequests.h"
#include "tests/support/SimServer.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

using namespace simtest;

namespace {

// The reply body and the three texts of its result element; a text is empty when its element is
// missing.
struct Result {
    std::string raw, status, error, value;
};

// Posts the envelope to op and follows Envelope, Body, opResponse, opResult. pugixml gives empty
// nodes and empty text along a missing path, so a reply that is not XML, or is a SOAP fault,
// yields empty status, error and value rather than an error.
Result Call(const SimServer& sim, const std::string& op, const std::string& envelope)
{
    Result r;
    r.raw = sim.soap(op, envelope).body;
    pugi::xml_document doc;
    doc.load_string(r.raw.c_str());
    const pugi::xml_node res =
        doc.child("s:Envelope").child("s:Body").child((op + "Response").c_str()).child((op + "Result").c_str());
    r.status = res.child("a:ReturnStatus").text().get();
    r.error = res.child("a:ErrorMessage").text().get();
    r.value = res.child("a:WebServiceReturnValue").text().get();
    return r;
}

// gtest makes a new fixture for each test, so each gets its own SimServer with fresh state; only
// the RSA key is shared across the suite, made once in SetUpTestSuite and freed in
// TearDownTestSuite.
class SimDownload : public ::testing::Test {
protected:
    static void SetUpTestSuite() { key_ = EVP_RSA_gen(2048); }
    static void TearDownTestSuite() { EVP_PKEY_free(key_); }
    static EVP_PKEY* key_;

    SimServer sim;

    // Logs the application in with its secure code and returns that code, which later download and
    // reject calls need.
    std::string Login(const SimDemoApplication& app)
    {
        const std::string code = SecureCode(app.Id);
        EXPECT_EQ(Call(sim, "ValidateLogin", ValidateLogin(app.Id, app.ChallengeCode, code)).status, "Success");
        return code;
    }

    // Parses the first certificate of the simulator's CA PEM from a memory buffer; the Cert is
    // empty when it does not parse.
    Cert CaCertificate()
    {
        const std::string pem = sim.caPem();
        Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
        return Cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    }
};
EVP_PKEY* SimDownload::key_ = nullptr;

TEST_F(SimDownload, SigningCertificateVerifiesAndCarriesTheRequestKey)
{
    const std::string id = SimDemo::Signing.Id;
    const std::string code = Login(SimDemo::Signing);
    const std::string request = RequestDer(key_, "Asha Rao");
    const Result r = Call(sim, "DownloadCertificate", DownloadCertificate(id, code, Base64(request, true), ""));
    ASSERT_EQ(r.status, "Success") << r.raw;
    // The raw reply must type its return value as an XML Schema string, which the parsed text
    // alone cannot show.
    EXPECT_NE(r.raw.find("<a:WebServiceReturnValue i:type=\"b:string\" xmlns:b=\"http://www.w3.org/2001/XMLSchema\">"),
              std::string::npos);
    // No line breaks and no dashes: the value is one Base64 string of DER, not PEM.
    EXPECT_EQ(r.value.find_first_of("\r\n-"), std::string::npos) << "Base64 DER without PEM lines";

    const std::string der = Unbase64(r.value);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    Cert cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    ASSERT_TRUE(cert);
    // The issued certificate carries the request's own public key; EVP_PKEY_eq returns 1 only on a
    // match.
    EXPECT_EQ(EVP_PKEY_eq(X509_get0_pubkey(cert.get()), key_), 1);

    const unsigned char* rp = reinterpret_cast<const unsigned char*>(request.data());
    Req req(d2i_X509_REQ(nullptr, &rp, static_cast<long>(request.size())));
    // 0 means the subject was taken unchanged from the request.
    EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(cert.get()), X509_REQ_get_subject_name(req.get())), 0);

    // A store holding only the CA makes it the sole trust anchor, so a result of 1 means the CA
    // signed the certificate; on failure the message names the verification error.
    Cert ca = CaCertificate();
    ASSERT_TRUE(ca);
    Store store(X509_STORE_new());
    X509_STORE_add_cert(store.get(), ca.get());
    StoreCtx ctx(X509_STORE_CTX_new());
    X509_STORE_CTX_init(ctx.get(), store.get(), cert.get(), nullptr);
    EXPECT_EQ(X509_verify_cert(ctx.get()), 1) << X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get()));

    // Confirmation with a fresh code of the application ID, then no second download.
    EXPECT_EQ(Call(sim, "DownloadConfirmation", DownloadConfirmation(id, SecureCode(id, "9731864"))).status, "Success");
    // After the confirmation the same request is refused and no value comes back.
    const Result again = Call(sim, "DownloadCertificate", DownloadCertificate(id, code, Base64(request, true), ""));
    EXPECT_EQ(again.status, "Failure");
    EXPECT_TRUE(again.value.empty());

    const SimState s = sim.state();
    EXPECT_EQ(s.count(id, "downloads"), 1);
    EXPECT_EQ(s.count(id, "confirmations"), 1);
    // The state records what the download carried, under index 0 of the application's downloads.
    EXPECT_EQ(s.value("app." + id + ".download.0.cspSelected"), "SoftHSM");
    EXPECT_EQ(s.value("app." + id + ".download.0.fieldNames"), "UserType,CommonName");
    EXPECT_EQ(s.value("app." + id + ".download.0.rejectedFlags"), "1,1");
}

// Every bad request must fail with an error message and no value, and none may count as a
// download.
TEST_F(SimDownload, BadRequestsAreRefused)
{
    const std::string id = SimDemo::Signing.Id;
    const std::string code = Login(SimDemo::Signing);
    std::string tampered = RequestDer(key_, "Asha Rao");
    tampered[tampered.size() - 10] ^= 0x01;  // inside the signature
    std::string tamperedSubject = RequestDer(key_, "Asha Rao");
    // Replaces the first letter of the common name inside the DER, so the signature no longer
    // matches the signed data.
    tamperedSubject[tamperedSubject.find("Asha")] = 'B';  // signed data changed
    const struct {
        const char* what;
        std::string csr;
    } cases[] = {
        {"tampered signature", Base64(tampered, true)},
        {"subject changed after signing", Base64(tamperedSubject, true)},
        {"another common name", Base64(RequestDer(key_, "Somebody Else"), true)},
        {"not Base64", "%%%%"},
        {"not a request", Base64("just some bytes", true)},
        {"missing", ""},
    };
    for (const auto& c : cases) {
        const Result r = Call(sim, "DownloadCertificate", DownloadCertificate(id, code, c.csr, ""));
        EXPECT_EQ(r.status, "Failure") << c.what;
        EXPECT_FALSE(r.error.empty()) << c.what;
        EXPECT_TRUE(r.value.empty()) << c.what;
    }
    // Both counters stay 0 across all six refusals.
    EXPECT_EQ(sim.state().count(id, "downloads"), 0);
    EXPECT_EQ(sim.state().count(id, "downloaded"), 0);
    // No confirmation without a download.
    EXPECT_EQ(Call(sim, "DownloadConfirmation", DownloadConfirmation(id, SecureCode(id))).status, "Failure");
}

// Without a password the encryption download is refused; with one, the reply is a PKCS#12 holding
// a key and certificate, locked with that password.
TEST_F(SimDownload, EncryptionPkcs12OpensWithThePasswordSent)
{
    const std::string id = SimDemo::Encryption.Id;
    const std::string code = Login(SimDemo::Encryption);
    EXPECT_EQ(Call(sim, "DownloadCertificate", DownloadCertificate(id, code, "", "")).status, "Failure")
        << "a password is required";

    const Result r = Call(sim, "DownloadCertificate", DownloadCertificate(id, code, "", "secret12"));
    ASSERT_EQ(r.status, "Success") << r.raw;
    // The client cuts the raw text out of the reply: between the end of the
    // value's start tag and its end tag, and refuses a reply saying Failure.
    const std::string piece = r.raw.substr(r.raw.find("WebServiceReturnValue"));
    // piece begins at the start tag's name, so its first '>' closes that tag; the cut text must
    // equal what pugixml read, meaning the value holds no markup or escaped characters.
    const size_t start = piece.find('>') + 1;
    EXPECT_EQ(piece.substr(start, piece.find("</a:WebServiceReturnValue>") - start), r.value);
    // A client that refuses any reply containing Failure must not trip on this one.
    EXPECT_EQ(r.raw.find("Failure"), std::string::npos);

    const std::string der = Unbase64(r.value);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    P12 p12(d2i_PKCS12(nullptr, &p, static_cast<long>(der.size())));
    ASSERT_TRUE(p12);
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* chain = nullptr;
    // The wrong password must not open it.
    EXPECT_EQ(PKCS12_parse(p12.get(), "wrong pass", &key, &cert, &chain), 0);
    ASSERT_EQ(PKCS12_parse(p12.get(), "secret12", &key, &cert, &chain), 1);
    // The owners free key and cert when the test ends; the chain is freed at once.
    Pkey keyOwner(key);
    Cert certOwner(cert);
    sk_X509_pop_free(chain, X509_free);
    // 1 means the private key belongs to the certificate.
    EXPECT_EQ(X509_check_private_key(cert, key), 1);
    // Zeroed so that a missing common name leaves an empty string.
    char cn[64] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, cn, sizeof cn);
    EXPECT_STREQ(cn, "Ravi Kumar");
    EXPECT_EQ(sim.state().value("app." + id + ".download.0.type"), "Encryption");
}

TEST_F(SimDownload, AlreadyDownloadedApplicationIsRefused)
{
    const std::string id = SimDemo::AlreadyDownloaded.Id;
    const std::string code = Login(SimDemo::AlreadyDownloaded);
    const Result r = Call(sim, "DownloadCertificate", DownloadCertificate(id, code, Base64(RequestDer(key_, "Meera Iyer"), true), ""));
    EXPECT_EQ(r.status, "Failure");
    EXPECT_EQ(r.error, "Certificate already downloaded for this application.");
}

TEST_F(SimDownload, DownloadMayBeRepeatedUntilConfirmed)
{
    // A subscriber whose save failed downloads again; only the confirmation
    // closes the application.
    const std::string id = SimDemo::Signing.Id;
    const std::string code = Login(SimDemo::Signing);
    const std::string request = Base64(RequestDer(key_, "Asha Rao"), true);
    // Both downloads succeed, because the application is not confirmed yet.
    EXPECT_EQ(Call(sim, "DownloadCertificate", DownloadCertificate(id, code, request, "")).status, "Success");
    EXPECT_EQ(Call(sim, "DownloadCertificate", DownloadCertificate(id, code, request, "")).status, "Success");
    ASSERT_EQ(Call(sim, "DownloadConfirmation", DownloadConfirmation(id, SecureCode(id, "9731864"))).status, "Success");
    // After confirmation, download and reject are both refused, and only the two earlier downloads
    // are counted.
    EXPECT_EQ(Call(sim, "DownloadCertificate", DownloadCertificate(id, code, request, "")).status, "Failure");
    EXPECT_EQ(Call(sim, "SubscriberReject", SubscriberReject(id, code, "Too late")).status, "Failure");
    EXPECT_EQ(sim.state().count(id, "downloads"), 2);
}

TEST_F(SimDownload, RejectedApplicationCannotBeDownloaded)
{
    const std::string id = SimDemo::Signing.Id;
    const std::string code = Login(SimDemo::Signing);
    // The rejection closes the application to downloads too.
    ASSERT_EQ(Call(sim, "SubscriberReject", SubscriberReject(id, code, "Wrong State")).status, "Success");
    EXPECT_EQ(Call(sim, "DownloadCertificate", DownloadCertificate(id, code, Base64(RequestDer(key_, "Asha Rao"), true), "")).status,
              "Failure");
}

}  // namespace
