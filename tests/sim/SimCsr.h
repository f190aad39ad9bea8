/*
 * Gives tests that drive the simulator's download operation by hand three tools. OpenSSL objects
 * are held by unique_ptr aliases that free each one with its matching call. Base64 comes as one
 * line or as 64-character lines. RequestDer returns a signed certificate request as raw DER, which
 * Base64 turns into the text that a request envelope carries.
 */
#pragma once
// Certificate requests, Base64 and OpenSSL owners for talking to the
// simulator's download operation directly.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace simtest {

// The free function is part of the type, so each alias costs only a pointer.
template <typename T, void (*F)(T*)>
struct Deleter { void operator()(T* p) const { F(p); } };
using Pkey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Req = std::unique_ptr<X509_REQ, Deleter<X509_REQ, X509_REQ_free>>;
using P12 = std::unique_ptr<PKCS12, Deleter<PKCS12, PKCS12_free>>;
using Store = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
using StoreCtx = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX, X509_STORE_CTX_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

inline std::string Base64(const std::string& bytes, bool lines)
{
    // Room for four characters per started group of three bytes, plus the NUL that EVP_EncodeBlock
    // ends with.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    out.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                                   reinterpret_cast<const unsigned char*>(bytes.data()),
                                                   static_cast<int>(bytes.size()))));
    if (!lines)
        return out;
    std::string cut;  // 64-character lines, each ending in a line feed, as the client sends it
    // The last line may be shorter than 64 characters, and every line, the last included, ends in
    // "\n".
    for (size_t i = 0; i < out.size(); i += 64)
        cut += out.substr(i, 64) + "\n";
    return cut;
}

inline std::string Unbase64(const std::string& text)
{
    std::string out(text.size(), '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0)
        return {};
    size_t pad = 0;
    // At most two '=' can be padding. EVP_DecodeBlock counts their zero bytes, so they come off
    // the length: "QUI=" decodes to 3 bytes, less 1, leaving 2.
    while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=')
        ++pad;
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

// A request as the client builds it: PrintableString subject, SHA-256 RSA.
inline std::string RequestDer(EVP_PKEY* key, const std::string& commonName)
{
    Req req(X509_REQ_new());
    X509_NAME* name = X509_REQ_get_subject_name(req.get());
    // Every entry is a PrintableString; the -1 length makes OpenSSL take each value's length from
    // its terminating NUL.
    const auto add = [&](const char* field, const char* value) {
        X509_NAME_add_entry_by_txt(name, field, V_ASN1_PRINTABLESTRING,
                                   reinterpret_cast<const unsigned char*>(value), -1, -1, 0);
    };
    add("emailAddress", "asha.rao@example.com");
    add("CN", commonName.c_str());
    add("ST", "Maharashtra");
    add("OU", "");
    add("C", "IN");
    X509_REQ_set_pubkey(req.get(), key);
    X509_REQ_sign(req.get(), key, EVP_sha256());
    unsigned char* der = nullptr;
    const int len = i2d_X509_REQ(req.get(), &der);
    // The raw DER bytes are copied out before OpenSSL's buffer is freed; no Base64 is applied
    // here.
    std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(len));
    OPENSSL_free(der);
    return out;
}

}  // namespace simtest
