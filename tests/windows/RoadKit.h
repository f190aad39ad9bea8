#pragma once
// What the Windows road tests share: the simulator's base URL (from
// QUILLET_SIM_URL, empty when the test command did not start it), the
// program's log as written so far, and OpenSSL's word on who issued a
// certificate.
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace roadkit {

inline std::string SimUrl()
{
    const char* url = std::getenv("QUILLET_SIM_URL");
    return url ? url : "";
}

inline std::string LogText()
{
    std::ifstream in("Log/Quillet.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whether the DER certificate was signed by the CA in caPem.
inline bool IssuedBy(const std::vector<unsigned char>& der, const std::string& caPem)
{
    const unsigned char* p = der.data();
    std::unique_ptr<X509, decltype(&X509_free)> certificate(d2i_X509(nullptr, &p, static_cast<long>(der.size())),
                                                            X509_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(caPem.data(), static_cast<int>(caPem.size())),
                                                  BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> ca(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr),
                                                   X509_free);
    return certificate && ca && X509_verify(certificate.get(), X509_get0_pubkey(ca.get())) == 1;
}

}  // namespace roadkit
