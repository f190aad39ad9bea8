#pragma once
// A throw-away certifying authority for the simulator: an RSA key and a
// self-signed CA certificate made at start (in the background, so the server
// answers at once), which issues certificates for PKCS#10 requests and whole
// PKCS#12 files for encryption applications.
#include <future>
#include <memory>
#include <string>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace sim {

struct PkeyFree { void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); } };
struct X509Free { void operator()(X509* p) const { X509_free(p); } };
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;

struct Issued {
    std::string Base64;   // Base64 of the DER certificate or PKCS#12, no line breaks
    std::string Subject;  // subject of the issued certificate, RFC 2253 form
    std::string Error;    // set when nothing was issued
};

class TestCa {
public:
    TestCa();
    ~TestCa();
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;

    // Verifies the request's signature and issues a signing certificate with
    // the request's subject and public key. The request must be RSA of at
    // least 2048 bits and its commonName must equal expectedCommonName.
    Issued IssueForRequest(const std::string& requestBase64, const std::string& expectedCommonName,
                           int validityYears);

    // Makes a key pair and an encryption certificate for the subject fields
    // given (commonName, emailAddress, O, OU, C in this order where non-empty)
    // and returns them as a PKCS#12 protected by password (PBES2 with
    // AES-256-CBC, HMAC-SHA256 MAC).
    Issued IssuePkcs12(const std::string& commonName, const std::string& email,
                       const std::string& organization, const std::string& unit,
                       const std::string& country, const std::string& password, int validityYears);

    std::string CertificatePem();

private:
    struct Material {
        PkeyPtr Key;
        X509Ptr Certificate;
    };
    const Material& Ready();
    X509Ptr Sign(X509_NAME* subject, EVP_PKEY* publicKey, int validityYears, bool forEncryption);

    std::shared_future<std::shared_ptr<Material>> material_;
};

// Standard Base64 of bytes, without line breaks.
std::string Base64Encode(const unsigned char* data, size_t size);
// Decodes Base64, skipping white space; empty result on any other fault.
std::string Base64Decode(const std::string& text, bool* ok);

}  // namespace sim
