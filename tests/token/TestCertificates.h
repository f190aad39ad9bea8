#pragma once
// Certificates for token tests: a throw-away CA that issues a certificate
// for a given RSA public key (from modulus and exponent, or from a PKCS#10
// request), returned as Base64 DER without lines, as the service sends it.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "certreq/Base64.h"

namespace testcert {

inline EVP_PKEY* RsaFromParts(const std::vector<unsigned char>& modulus, const std::vector<unsigned char>& exponent)
{
    BIGNUM* n = BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr);
    BIGNUM* e = BN_bin2bn(exponent.data(), static_cast<int>(exponent.size()), nullptr);
    OSSL_PARAM_BLD* b = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_BN(b, OSSL_PKEY_PARAM_RSA_N, n);
    OSSL_PARAM_BLD_push_BN(b, OSSL_PKEY_PARAM_RSA_E, e);
    OSSL_PARAM* p = OSSL_PARAM_BLD_to_param(b);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_fromdata_init(ctx);
    EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, p);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(p);
    OSSL_PARAM_BLD_free(b);
    BN_free(n);
    BN_free(e);
    if (!key)
        throw std::runtime_error("cannot build RSA key");
    return key;
}

class TestCa {
public:
    TestCa() { key_ = EVP_RSA_gen(2048); }
    ~TestCa() { EVP_PKEY_free(key_); }
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;

    // A certificate for subjectKey; extraBytes of filler in a comment
    // extension make it as large as a test needs. Base64 of DER, one line.
    std::string Issue(EVP_PKEY* subjectKey, const std::string& commonName = "Test Subscriber",
                      std::size_t extraBytes = 0) const
    {
        X509* x = X509_new();
        X509_set_version(x, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(x), ++serial_);
        X509_gmtime_adj(X509_getm_notBefore(x), 0);
        X509_gmtime_adj(X509_getm_notAfter(x), 3600);
        X509_NAME* subject = X509_get_subject_name(x);
        X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
        X509_NAME* issuer = X509_get_issuer_name(x);
        X509_NAME_add_entry_by_txt(issuer, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Test CA"), -1,
                                   -1, 0);
        X509_set_pubkey(x, subjectKey);
        if (extraBytes) {
            std::string filler(extraBytes, 'x');
            X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, nullptr, NID_netscape_comment, filler.c_str());
            X509_add_ext(x, ext, -1);
            X509_EXTENSION_free(ext);
        }
        X509_sign(x, key_, EVP_sha256());
        unsigned char* der = nullptr;
        int length = i2d_X509(x, &der);
        std::string text = Base64Encode(der, static_cast<std::size_t>(length));
        OPENSSL_free(der);
        X509_free(x);
        return text;
    }

private:
    EVP_PKEY* key_ = nullptr;
    mutable long serial_ = 4096;
};

// The public key of a Base64 DER certificate.
inline std::vector<unsigned char> CertificateModulus(const std::vector<unsigned char>& der)
{
    const unsigned char* p = der.data();
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (!x)
        return {};
    BIGNUM* n = nullptr;
    EVP_PKEY_get_bn_param(X509_get0_pubkey(x), OSSL_PKEY_PARAM_RSA_N, &n);
    std::vector<unsigned char> out(static_cast<std::size_t>(BN_num_bytes(n)));
    BN_bn2bin(n, out.data());
    BN_free(n);
    X509_free(x);
    return out;
}

}  // namespace testcert
