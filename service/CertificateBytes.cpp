/*
 * Turns a certificate byte block into Base64 text when it holds exactly one DER certificate, and
 * otherwise passes the bytes through unchanged as text.
 */
#include "service/CertificateBytes.h"

#include <openssl/x509.h>

#include <climits>
#include <memory>

#include "certreq/Base64.h"

namespace {

// The whole block is one DER certificate, nothing before or after it.
bool IsDerCertificate(const unsigned char* data, std::size_t size)
{
    // d2i_X509 takes its length as a long, so larger blocks are refused; 0x30 is the DER SEQUENCE
    // tag that every certificate starts with.
    if (size == 0 || size > static_cast<std::size_t>(LONG_MAX) || data[0] != 0x30)
        return false;
    const unsigned char* next = data;
    const std::unique_ptr<X509, decltype(&X509_free)> certificate(d2i_X509(nullptr, &next, static_cast<long>(size)),
                                                                  &X509_free);
    return certificate && next == data + size;
}

}  // namespace

std::string CertificateTextFromBytes(const unsigned char* data, std::size_t size)
{
    if (IsDerCertificate(data, size))
        return Base64Encode(data, size);
    return std::string(reinterpret_cast<const char*>(data), size);
}
