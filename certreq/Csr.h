#pragma once
// The PKCS#10 certification request for a key pair made on the token: the
// subject from the session's CsrFields and the token's identifiers, the
// public key read back from the token, and a signature the token makes with
// the private key, so the private key never leaves it: CKM_SHA256_RSA_PKCS
// where the token has it, otherwise CKM_RSA_PKCS over the DER DigestInfo of
// the SHA-256 digest, which the builder makes (the same signature bytes).
// The DER of the signed request goes into Session().CsrText as Base64 in
// 64-character lines, each ending in "\n".
#include <openssl/evp.h>
#include <openssl/x509.h>
#include "base/Pkcs11Api.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "certreq/RequestSigning.h"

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

// A signing call the token refused, with its answer.
struct FailedTokenCall {
    const char* function;  // "C_SignInit" or "C_Sign"
    CK_RV rv;
};

class CsrBuilder {
public:
    // Builds the request for publicKey (the builder keeps it), has the token
    // sign it through functions on session with privateKey, the way signing
    // says, and on success replaces Session().CsrText. A failure is logged and
    // leaves CsrText as it was. Returns whether a request text was stored.
    bool BuildRequest(CK_FUNCTION_LIST* functions, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE privateKey,
                      EvpPkeyPtr publicKey, const TokenIdentity& token, Sha256RsaSigning signing);

    // The request as built (signed after a successful BuildRequest).
    const X509_REQ* request() const { return request_.get(); }
    // The signing call that failed, when that is what stopped BuildRequest.
    const std::optional<FailedTokenCall>& FailedCall() const { return failedCall_; }

private:
    EvpPkeyPtr key_;
    X509ReqPtr request_;
    std::optional<FailedTokenCall> failedCall_;
};

// The DER DigestInfo (RFC 8017) of the SHA-256 digest of data: what
// CKM_RSA_PKCS signs for sha256WithRSAEncryption. Empty on failure.
std::vector<unsigned char> Sha256DigestInfo(const unsigned char* data, std::size_t size);

// The subject entries in request order: (field name or dotted OID, value),
// with the conditional ones left out when empty.
std::vector<std::pair<std::string, std::string>> CsrSubjectEntries(const TokenIdentity& token);
