/*
 * Reports whether a PKCS#12 file opens with the given password to both a private key and a
 * certificate.
 */
#include "tests/support/Pkcs12Check.h"

#include <openssl/bio.h>
#include <openssl/pkcs12.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

bool OpensWithPassword(const std::filesystem::path& file, const char* password)
{
    // Read through the standard library, which takes the path as the system
    // spells it (wide on Windows).
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // A read error other than reaching the end counts as not opening.
    if (!in.good() && !in.eof())
        return false;
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(bytes.data(), int(bytes.size())), BIO_free);
    // An empty file is rejected before OpenSSL sees it.
    if (!bio || bytes.empty())
        return false;
    std::unique_ptr<PKCS12, decltype(&PKCS12_free)> p12(d2i_PKCS12_bio(bio.get(), nullptr), PKCS12_free);
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    // Success needs PKCS12_parse to return 1 and yield both key and certificate; the frees below
    // accept null.
    const bool ok = p12 && PKCS12_parse(p12.get(), password, &key, &cert, nullptr) == 1 && key && cert;
    EVP_PKEY_free(key);
    X509_free(cert);
    return ok;
}
