/*
 * Checks, after the certificate has been written to the token, that the stored objects match what
 * the service issued, and tells the log and the subscriber when they do not.
 * CheckStoredCertificate reads attributes through ReadAttribute in a fixed order, and the first
 * failure ends the check. It compares the certificate's CKA_VALUE with the issued DER, then the
 * RSA modulus and exponent in that DER with the public key object's, then CKA_ID and CKA_LABEL
 * across all three objects. A failed read is marked unreadable and a mismatch is not, and
 * ReportUnverifiedCertificate chooses its message from that flag.
 */
#include "token/CertificateCheck.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/x509.h>

#include <memory>

#include "log/Log.h"
#include "session/UiPort.h"
#include "token/TokenError.h"

namespace {

struct X509Deleter {
    void operator()(X509* x) const { X509_free(x); }
};
struct BnDeleter {
    void operator()(BIGNUM* b) const { BN_free(b); }
};
using BnPtr = std::unique_ptr<BIGNUM, BnDeleter>;
using Bytes = std::vector<unsigned char>;

// One attribute's value; the module's answer goes to rv.
std::optional<Bytes> ReadAttribute(CK_FUNCTION_LIST* f, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                                   CK_ATTRIBUTE_TYPE type, CK_RV& rv)
{
    // The first call, with no buffer, asks only for the length; the second fills a buffer of that
    // size.
    CK_ATTRIBUTE attribute{type, nullptr, 0};
    rv = f->C_GetAttributeValue(session, object, &attribute, 1);
    if (rv != CKR_OK)
        return std::nullopt;
    // Lengths marked unavailable or above 1 MiB are refused before allocating. They are reported
    // as CKR_ATTRIBUTE_VALUE_INVALID, so the caller's message still carries a code.
    if (attribute.ulValueLen == CK_UNAVAILABLE_INFORMATION || attribute.ulValueLen > 1024 * 1024) {
        rv = CKR_ATTRIBUTE_VALUE_INVALID;
        return std::nullopt;
    }
    Bytes value(attribute.ulValueLen);
    attribute.pValue = value.data();
    rv = f->C_GetAttributeValue(session, object, &attribute, 1);
    if (rv != CKR_OK)
        return std::nullopt;
    // The second call may report a different length. A longer one would not have fit and is
    // refused, while a shorter one trims the vector.
    if (attribute.ulValueLen > value.size()) {
        rv = CKR_ATTRIBUTE_VALUE_INVALID;
        return std::nullopt;
    }
    value.resize(attribute.ulValueLen);
    return value;
}

// Turns the token's big-endian unsigned bytes into a number, or null when BN_bin2bn fails. For
// example, the bytes 01 00 01 give 65537.
BnPtr Number(const Bytes& bigEndian)
{
    return BnPtr(BN_bin2bn(bigEndian.data(), static_cast<int>(bigEndian.size()), nullptr));
}

}  // namespace

std::optional<CertificateCheckProblem> CheckStoredCertificate(CK_FUNCTION_LIST* f, CK_SESSION_HANDLE session,
                                                              const StoredCertificate& stored, const Bytes& issuedDer)
{
    if (!f)
        return CertificateCheckProblem{true, "no module to read the token through"};
    CK_RV rv = CKR_OK;
    // Every read leaves the module's return code in rv, and unreadable puts that code into its
    // text. So unreadable must be built right after the read that failed.
    auto read = [&](CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) {
        return ReadAttribute(f, session, object, type, rv);
    };
    auto unreadable = [&](const std::string& what) {
        return CertificateCheckProblem{
            true, ComposeTokenError("cannot read " + what + ": C_GetAttributeValue returned ", rv)};
    };
    auto wrong = [](const std::string& what) { return CertificateCheckProblem{false, what}; };

    const std::optional<Bytes> value = read(stored.certificate, CKA_VALUE);
    if (!value)
        return unreadable("the certificate's CKA_VALUE");
    // An empty issued DER never counts as a match, whatever the token holds.
    if (issuedDer.empty() || *value != issuedDer)
        return wrong(std::string("the certificate's CKA_VALUE is not the certificate the service issued"));

    // The certificate's key as numbers, against the token's public key.
    const unsigned char* p = value->data();
    std::unique_ptr<X509, X509Deleter> certificate(d2i_X509(nullptr, &p, static_cast<long>(value->size())));
    // The key returned by X509_get0_pubkey belongs to the certificate and is not freed here.
    EVP_PKEY* key = certificate ? X509_get0_pubkey(certificate.get()) : nullptr;
    BIGNUM* rawModulus = nullptr;
    BIGNUM* rawExponent = nullptr;
    const bool rsa = key && EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &rawModulus) &&
                     EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &rawExponent);
    // Both numbers are taken into owners before the check, so whichever one was fetched is freed
    // on the !rsa return as well.
    BnPtr certificateModulus(rawModulus), certificateExponent(rawExponent);
    if (!rsa)
        return wrong(std::string("the certificate read back has no RSA public key"));
    const std::optional<Bytes> modulus = read(stored.publicKey, CKA_MODULUS);
    if (!modulus)
        return unreadable("the public key's CKA_MODULUS");
    const std::optional<Bytes> exponent = read(stored.publicKey, CKA_PUBLIC_EXPONENT);
    if (!exponent)
        return unreadable("the public key's CKA_PUBLIC_EXPONENT");
    // Comparing as numbers lets leading zero bytes on the token's side still match. For example,
    // token bytes 00 01 00 01 equal the certificate's exponent 65537.
    BnPtr tokenModulus = Number(*modulus), tokenExponent = Number(*exponent);
    if (!tokenModulus || !tokenExponent || BN_cmp(tokenModulus.get(), certificateModulus.get()) != 0 ||
        BN_cmp(tokenExponent.get(), certificateExponent.get()) != 0)
        return wrong(
            std::string("the certificate's public key is not the public key of the key pair made on the token"));

    // The three objects belong together only through CKA_ID and CKA_LABEL.
    for (const auto& [type, name] : {std::pair{CKA_ID, "CKA_ID"}, std::pair{CKA_LABEL, "CKA_LABEL"}}) {
        const std::optional<Bytes> ofCertificate = read(stored.certificate, type);
        if (!ofCertificate)
            return unreadable(std::string("the certificate's ") + name);
        const std::optional<Bytes> ofPrivate = read(stored.privateKey, type);
        if (!ofPrivate)
            return unreadable(std::string("the private key's ") + name);
        const std::optional<Bytes> ofPublic = read(stored.publicKey, type);
        if (!ofPublic)
            return unreadable(std::string("the public key's ") + name);
        // The private key is the reference, and both the certificate and the public key must equal
        // it byte for byte.
        if (*ofCertificate != *ofPrivate || *ofPublic != *ofPrivate)
            return wrong(std::string("certificate, private key and public key do not share one ") + name);
    }
    return std::nullopt;
}

// The unreadable flag picks between two messages: the token did not answer, or the certificate did
// not match. Both log the detail and tell the subscriber the download is unconfirmed and the
// objects stay on the token.
void ReportUnverifiedCertificate(const CertificateCheckProblem& problem)
{
    if (problem.unreadable) {
        LogErrorText("Certificate on the token could not be read back: " + problem.detail + "\n");
        LogError("Download not confirmed; key pair and certificate object left on the token\n");
        Ui().ShowMessage("The certificate was written to your token, but Quillet could not read it back to check "
                         "it: the token did not answer. The download has not been confirmed and is not complete. "
                         "Keep the token as it is (the new key and the certificate stay on it) and contact customer "
                         "care.",
                         MessageIcon::Error);
        return;
    }
    LogErrorText("Certificate on the token does not match the download: " + problem.detail + "\n");
    LogError("Download not confirmed; key pair and certificate object left on the token\n");
    Ui().ShowMessage("The certificate was written to your token, but when Quillet read it back it did not match "
                     "the certificate issued for your new key. The download has not been confirmed and is not "
                     "complete. Keep the token as it is (the new key and the certificate stay on it) and contact "
                     "customer care.",
                     MessageIcon::Error);
}
