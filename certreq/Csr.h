#pragma once
// The PKCS#10 certification request for a key pair made on the token: the
// subject from the session's CsrFields and the token's identifiers, the
// public key read back from the token, and a signature the token makes with
// the private key (CKM_SHA256_RSA_PKCS), so the private key never leaves it.
// The DER of the signed request goes into Session().CsrText as Base64 in
// 64-character lines, each ending in "\n".
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <p11-kit/pkcs11.h>

#include <memory>
#include <string>
#include <vector>

struct EvpPkeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, EvpPkeyDeleter>;

struct X509ReqDeleter {
    void operator()(X509_REQ* request) const { X509_REQ_free(request); }
};
using X509ReqPtr = std::unique_ptr<X509_REQ, X509ReqDeleter>;

// The token's identifiers that go into the subject (right-trimmed).
struct TokenIdentity {
    std::string SerialNumber;
    std::string Model;
};

class CsrBuilder {
public:
    // Builds the request for publicKey (the builder keeps it), has the token
    // sign it through functions on session with privateKey, and on success
    // replaces Session().CsrText. A failure is logged and leaves CsrText as it
    // was. Returns whether a request text was stored.
    bool BuildRequest(CK_FUNCTION_LIST* functions, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE privateKey,
                      EvpPkeyPtr publicKey, const TokenIdentity& token);

    // The request as built (signed after a successful BuildRequest).
    const X509_REQ* request() const { return request_.get(); }

private:
    EvpPkeyPtr key_;
    X509ReqPtr request_;
};

// The subject entries in request order: (field name or dotted OID, value),
// with the conditional ones left out when empty.
std::vector<std::pair<std::string, std::string>> CsrSubjectEntries(const TokenIdentity& token);
