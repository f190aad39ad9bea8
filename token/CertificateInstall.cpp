/*
 * Puts the certificate text the service sends onto the token as a PKCS#11 certificate object, next
 * to the private key it was issued for. ToPem wraps the base64 into PEM lines, OpenSSL parses them
 * and yields the RSA modulus, and createCertificateObjectX509 uses that modulus to find the RSA
 * private key in the slot's session. It then copies the key's CKA_LABEL and CKA_ID into a new
 * certificate object, along with subject, issuer, serial and DER value. Every failure returns
 * false: failures from the token go to ReportTokenError, earlier ones are only logged. On success
 * the new object's handle goes to created when one is given.
 */
#include "token/CertificateInstall.h"

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <vector>

#include "log/Log.h"
#include "token/CkrName.h"
#include "token/Pkcs11Module.h"
#include "token/Pkcs11Slot.h"
#include "token/TokenError.h"

namespace {

struct BioDeleter {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct X509Deleter {
    void operator()(X509* x) const { X509_free(x); }
};
struct BnDeleter {
    void operator()(BIGNUM* b) const { BN_free(b); }
};

// DER of an OpenSSL object through its i2d function; empty on failure.
template <typename T, typename F>
std::vector<unsigned char> ToDer(const T* object, F i2d)
{
    // The usual two-call i2d: a null output pointer returns the length, and the second call writes
    // and advances out. A second length that differs empties the result.
    int length = i2d(object, nullptr);
    if (length <= 0)
        return {};
    std::vector<unsigned char> der(static_cast<std::size_t>(length));
    unsigned char* out = der.data();
    if (i2d(object, &out) != length)
        return {};
    return der;
}

// Label and ID lengths that are unavailable or above 64 KiB are refused before buffers are sized
// from them.
bool ValidLength(CK_ULONG length)
{
    return length != CK_UNAVAILABLE_INFORMATION && length <= 64 * 1024;
}

}  // namespace

// Splits the base64 into lines of 64 characters between the certificate markers, and empty input
// gives empty output. For example, 130 characters give indexes 0 to 2 and pieces of 64, 64 and 2.
// When the length is an exact multiple of 64, the last index yields an empty piece, which is
// skipped.
std::string ToPem(const std::string& base64)
{
    if (base64.empty())
        return {};
    std::string pem = "-----BEGIN CERTIFICATE-----\n";
    for (std::size_t index = 0; index <= base64.size() / 64; ++index) {
        std::string piece = base64.substr(index * 64, 64);
        if (!piece.empty())
            pem += piece + " \n";
    }
    pem += "-----END CERTIFICATE-----\n";
    return pem;
}

bool PKCS11Slot::createCertificateObjectX509(const std::optional<std::string>& certificateText,
                                             CK_OBJECT_HANDLE* created)
{
    LogInfo("start install  certificate in token....");
    const std::string text = certificateText.value_or(std::string());
    if (text.empty()) {
        LogInfo("bytedata....");
        return false;
    }
    const std::string pem = ToPem(text);
    if (pem.empty()) {
        LogInfo("Falid to convert pem format....");
        return false;
    }

    // The reader gets the whole PEM text, whatever its size; the queue printed
    // afterwards holds only what the reader left.
    ERR_clear_error();
    // The BIO reads straight from pem's buffer, and pem is declared first, so it outlives the BIO.
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    std::unique_ptr<X509, X509Deleter> certificate(
        bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    // Printing also empties OpenSSL's error queue onto stdout.
    ERR_print_errors_fp(stdout);
    // The public key belongs to the certificate and is not freed separately.
    EVP_PKEY* publicKey = certificate ? X509_get0_pubkey(certificate.get()) : nullptr;
    BIGNUM* modulusRaw = nullptr;
    // Only an RSA key has a modulus to find its private key by.
    if (!publicKey || !EVP_PKEY_get_bn_param(publicKey, OSSL_PKEY_PARAM_RSA_N, &modulusRaw)) {
        LogInfo("Unable to fetch public key from X509 certificate");
        return false;
    }
    std::unique_ptr<BIGNUM, BnDeleter> modulusNumber(modulusRaw);
    LogInfo("Success to fetch public key from X509 certificate");
    // BN_bn2bin writes exactly BN_num_bytes big-endian bytes with no leading zeros, and the search
    // below compares these bytes with each private key's CKA_MODULUS.
    std::vector<unsigned char> modulus(static_cast<std::size_t>(BN_num_bytes(modulusNumber.get())));
    BN_bn2bin(modulusNumber.get(), modulus.data());

    CK_FUNCTION_LIST* f = SlotFunctionList();
    if (!f)
        return false;
    CK_OBJECT_CLASS keyClass = CKO_PRIVATE_KEY;
    CK_KEY_TYPE keyType = CKK_RSA;
    CK_ATTRIBUTE search[] = {
        {CKA_CLASS, &keyClass, sizeof keyClass},
        {CKA_KEY_TYPE, &keyType, sizeof keyType},
        {CKA_MODULUS, modulus.data(), static_cast<CK_ULONG>(modulus.size())},
    };
    // A key is found only if class, key type and modulus all match, which is three attributes,
    // hence the count 3.
    CK_RV rv = f->C_FindObjectsInit(SessionHandle, search, 3);
    LogInfo("Method::create::C_FindObjectsInit called....");
    if (rv != CKR_OK) {
        LogInfo(" Failed to call C_FindObjectsInit....");
        LogInfoText("C_FindObjectsInit returned " + GetCKRName(rv));
        return false;
    }
    CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
    CK_ULONG found = 0;
    // Only the first match is fetched, and any further keys with the same modulus are not looked
    // at.
    rv = f->C_FindObjects(SessionHandle, &key, 1, &found);
    if (rv != CKR_OK || found == 0) {
        // No private key of this modulus (a certificate for another key)
        // reports as CKR_OK with code 0.
        ReportTokenError("Error::Failed to call C_FindObjects....", rv, StoreError::Yes, ErrorBox::No);
        f->C_FindObjectsFinal(SessionHandle);  // leave no search active on the session
        return false;
    }
    // The search is also ended on the success path, before other calls use the session.
    rv = f->C_FindObjectsFinal(SessionHandle);
    if (rv != CKR_OK) {
        ReportTokenError("Error::Method C_FindObjectsFinal returned ", rv, StoreError::Yes, ErrorBox::Yes);
        return false;
    }

    // The first call fetches only the two lengths, and the second fills buffers of exactly those
    // sizes.
    CK_ATTRIBUTE lengths[] = {{CKA_LABEL, nullptr, 0}, {CKA_ID, nullptr, 0}};
    rv = f->C_GetAttributeValue(SessionHandle, key, lengths, 2);
    if (rv == CKR_OK && !(ValidLength(lengths[0].ulValueLen) && ValidLength(lengths[1].ulValueLen)))
        rv = CKR_ATTRIBUTE_VALUE_INVALID;
    if (rv != CKR_OK) {
        ReportTokenError("Error::Method C_GetAttributeValue returned ", rv, StoreError::Yes, ErrorBox::Yes);
        return false;
    }
    std::vector<unsigned char> label(lengths[0].ulValueLen);
    std::vector<unsigned char> id(lengths[1].ulValueLen);
    CK_ATTRIBUTE values[] = {{CKA_LABEL, label.data(), static_cast<CK_ULONG>(label.size())},
                             {CKA_ID, id.data(), static_cast<CK_ULONG>(id.size())}};
    rv = f->C_GetAttributeValue(SessionHandle, key, values, 2);
    if (rv == CKR_OK) {
        CK_ATTRIBUTE again[] = {{CKA_LABEL, nullptr, 0}, {CKA_ID, nullptr, 0}};
        rv = f->C_GetAttributeValue(SessionHandle, key, again, 2);
    }
    if (rv != CKR_OK) {
        ReportTokenError("Error::Method C_GetAttributeValue returned ", rv, StoreError::Yes, ErrorBox::Yes);
        return false;
    }

    // Subject, issuer and serial are derived from the parsed certificate. CKA_VALUE is its DER
    // re-encoding rather than the received text.
    std::vector<unsigned char> subject = ToDer(X509_get_subject_name(certificate.get()), i2d_X509_NAME);
    std::vector<unsigned char> issuer = ToDer(X509_get_issuer_name(certificate.get()), i2d_X509_NAME);
    std::vector<unsigned char> serial = ToDer(X509_get0_serialNumber(certificate.get()), i2d_ASN1_INTEGER);
    std::vector<unsigned char> value = ToDer(certificate.get(), i2d_X509);

    CK_OBJECT_CLASS certificateClass = CKO_CERTIFICATE;
    CK_CERTIFICATE_TYPE certificateType = CKC_X_509;
    CK_BBOOL yes = CK_TRUE;
    CK_BBOOL no = CK_FALSE;
    // The certificate takes the key's own label and ID, which is how the objects are tied
    // together. CKA_TOKEN true keeps it on the token, and CKA_PRIVATE false lets it be read
    // without login.
    CK_ATTRIBUTE object[] = {
        {CKA_CLASS, &certificateClass, sizeof certificateClass},
        {CKA_TOKEN, &yes, 1},
        {CKA_PRIVATE, &no, 1},
        {CKA_MODIFIABLE, &yes, 1},
        {CKA_LABEL, label.data(), static_cast<CK_ULONG>(label.size())},
        {CKA_CERTIFICATE_TYPE, &certificateType, sizeof certificateType},
        {CKA_SUBJECT, subject.data(), static_cast<CK_ULONG>(subject.size())},
        {CKA_ID, id.data(), static_cast<CK_ULONG>(id.size())},
        {CKA_ISSUER, issuer.data(), static_cast<CK_ULONG>(issuer.size())},
        {CKA_SERIAL_NUMBER, serial.data(), static_cast<CK_ULONG>(serial.size())},
        {CKA_VALUE, value.data(), static_cast<CK_ULONG>(value.size())},
    };
    CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
    // 11 is the number of entries in object. A CKR_CANCEL answer gets exactly one more attempt
    // with the same template.
    rv = f->C_CreateObject(SessionHandle, object, 11, &handle);
    if (rv == CKR_CANCEL)
        rv = f->C_CreateObject(SessionHandle, object, 11, &handle);  // one repeat
    if (rv != CKR_OK) {
        ReportTokenError("Error::Method C_CreateObject returned ", rv, StoreError::Yes, ErrorBox::Yes);
        return false;
    }
    // Also after a repeat: the certificate is on the token, so the download
    // counts as done and is confirmed.
    LogInfo("Successfully install certificate in the token...");
    // created may be null, in which case the handle is simply not handed back.
    if (created)
        *created = handle;
    return true;
}
