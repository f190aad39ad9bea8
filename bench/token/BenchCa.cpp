/*
 * One RSA-2048 key and the name CN=Bench CA, made in the constructor and freed in the destructor,
 * sign every certificate Issue builds from a DER request.
 */
#include "bench/token/BenchCa.h"

#include <openssl/rsa.h>

#include <memory>
#include <stdexcept>

BenchCa::BenchCa()
    : key_(EVP_RSA_gen(2048)), name_(X509_NAME_new())
{
    // Length -1 makes OpenSSL read the string to its terminator; position -1 appends the entry.
    if (!key_ || !name_ ||
        !X509_NAME_add_entry_by_txt(name_, "CN", MBSTRING_ASC,
                                    reinterpret_cast<const unsigned char*>("Bench CA"), -1, -1, 0))
        throw std::runtime_error("cannot make the benchmark CA");
}

BenchCa::~BenchCa()
{
    X509_NAME_free(name_);
    EVP_PKEY_free(key_);
}

std::vector<unsigned char> BenchCa::Issue(const std::vector<unsigned char>& requestDer)
{
    const unsigned char* p = requestDer.data();
    std::unique_ptr<X509_REQ, decltype(&X509_REQ_free)> request(
        d2i_X509_REQ(nullptr, &p, static_cast<long>(requestDer.size())), X509_REQ_free);
    if (!request)
        return {};
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> subjectKey(X509_REQ_get_pubkey(request.get()),
                                                                   EVP_PKEY_free);
    // The request must be signed by the key it carries, or nothing is issued.
    if (!subjectKey || X509_REQ_verify(request.get(), subjectKey.get()) != 1)
        return {};
    std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), X509_free);
    X509* c = certificate.get();
    // Version value 2 means X.509 v3; serials run 1, 2, 3 in issue order; validity runs from now
    // to 86400 × 365 = 31,536,000 seconds later.
    if (!c || !X509_set_version(c, 2) || !ASN1_INTEGER_set(X509_get_serialNumber(c), serial_++) ||
        !X509_set_subject_name(c, X509_REQ_get_subject_name(request.get())) || !X509_set_issuer_name(c, name_) ||
        !X509_gmtime_adj(X509_getm_notBefore(c), 0) || !X509_gmtime_adj(X509_getm_notAfter(c), 86400L * 365) ||
        !X509_set_pubkey(c, subjectKey.get()) || X509_sign(c, key_, EVP_sha256()) <= 0)
        return {};
    // Two passes: the first i2d_X509 gives the length, the second writes into the vector.
    const int size = i2d_X509(c, nullptr);
    if (size <= 0)
        return {};
    std::vector<unsigned char> der(static_cast<std::size_t>(size));
    unsigned char* out = der.data();
    i2d_X509(c, &out);
    return der;
}
