/*
 * Decodes a Base64 request, parses it as one DER PKCS#10 request, and checks its key and signature
 * against the token's public key, returning the first problem found as log text.
 */
#include "certreq/CsrCheck.h"

#include <openssl/x509.h>

#include <memory>

#include "certreq/Base64.h"

namespace {

struct X509ReqDeleter {
    void operator()(X509_REQ* request) const { X509_REQ_free(request); }
};

}  // namespace

std::optional<std::string> SignedRequestProblem(const std::string& csrText, const EVP_PKEY* tokenKey)
{
    if (!tokenKey)
        return std::string("no public key of the token to check the request against");
    if (csrText.empty())
        return std::string("the request is empty");
    const std::optional<std::vector<unsigned char>> der = Base64Decode(csrText);
    if (!der || der->empty())
        return std::string("the request is not Base64 text");
    const unsigned char* p = der->data();
    std::unique_ptr<X509_REQ, X509ReqDeleter> request(d2i_X509_REQ(nullptr, &p, static_cast<long>(der->size())));
    if (!request)
        return std::string("the request is not a DER PKCS#10 request");
    // d2i moves p past the bytes it read, so any bytes left over mean the text held more than one
    // encoding.
    if (p != der->data() + der->size())
        return std::string("the request has bytes after its DER encoding");
    EVP_PKEY* requestKey = X509_REQ_get0_pubkey(request.get());
    // EVP_PKEY_eq gives 1 only for equal keys. Comparing keys first means a request carrying
    // another key reports that, not a failed signature.
    if (!requestKey || EVP_PKEY_eq(requestKey, tokenKey) != 1)
        return std::string("the request does not carry the public key of the key pair on the token");
    // X509_REQ_verify takes a non-const key but only reads it.
    if (X509_REQ_verify(request.get(), const_cast<EVP_PKEY*>(tokenKey)) != 1)
        return std::string("the request's signature does not verify with the public key of the key pair on the "
                           "token");
    return std::nullopt;
}
