/*
 * Builds a PKCS#10 request whose signature the token makes through PKCS#11. CsrSubjectEntries
 * turns the session's CsrFields and the token's identifiers into the subject. BuildRequest checks
 * those values and encodes the unsigned request body, making a SHA-256 DigestInfo here when the
 * token signs only through CKM_RSA_PKCS. It then has the token sign and stores the signature
 * before encoding the request as Base64 lines. The builder keeps the key and request between calls
 * and records a refused token call for FailedCall.
 */
#include "certreq/Csr.h"

#include <openssl/bio.h>
#include <openssl/objects.h>

#include "session/EnrolmentSession.h"
#include "certreq/Base64.h"
#include "certreq/SubjectValueCheck.h"
#include "log/Log.h"

namespace {

struct OpenSslFree {
    void operator()(unsigned char* p) const { OPENSSL_free(p); }
};
using OpenSslBytes = std::unique_ptr<unsigned char, OpenSslFree>;

struct AlgorDeleter {
    void operator()(X509_ALGOR* a) const { X509_ALGOR_free(a); }
};
struct SigDeleter {
    void operator()(X509_SIG* s) const { X509_SIG_free(s); }
};

// The signature algorithm OID that SHA-256 names for RSA keys.
int SignatureNid()
{
    int nid = NID_undef;
    // Asks OpenSSL for the signature algorithm that combines SHA-256 and RSA, and falls back to
    // sha256WithRSAEncryption when the lookup fails.
    if (!OBJ_find_sigid_by_algs(&nid, NID_sha256, NID_rsaEncryption))
        nid = NID_sha256WithRSAEncryption;
    return nid;
}

}  // namespace

std::vector<unsigned char> Sha256DigestInfo(const unsigned char* data, std::size_t size)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (!EVP_Digest(data, size, digest, &digestLength, EVP_sha256(), nullptr))
        return {};
    // DigestInfo ::= SEQUENCE { AlgorithmIdentifier (sha256, NULL), OCTET STRING }
    std::unique_ptr<X509_SIG, SigDeleter> info(X509_SIG_new());
    if (!info)
        return {};
    X509_ALGOR* algorithm = nullptr;
    ASN1_OCTET_STRING* octets = nullptr;
    // X509_SIG has DigestInfo's shape, so it is used to encode one: its algorithm and octet string
    // are filled in place, and V_ASN1_NULL with no value writes the explicit NULL parameter; for
    // SHA-256 the encoding is 51 bytes.
    X509_SIG_getm(info.get(), &algorithm, &octets);
    if (!algorithm || !octets || !X509_ALGOR_set0(algorithm, OBJ_nid2obj(NID_sha256), V_ASN1_NULL, nullptr) ||
        !ASN1_OCTET_STRING_set(octets, digest, static_cast<int>(digestLength)))
        return {};
    unsigned char* derRaw = nullptr;
    const int derLength = i2d_X509_SIG(info.get(), &derRaw);
    OpenSslBytes der(derRaw);
    if (derLength <= 0 || !der)
        return {};
    return std::vector<unsigned char>(der.get(), der.get() + derLength);
}

std::vector<std::pair<std::string, std::string>> CsrSubjectEntries(const TokenIdentity& token)
{
    const CsrFields& f = Session().CsrFields;
    std::vector<std::pair<std::string, std::string>> entries;
    // Adds the entry only when its value is non-empty; the seven fixed fields below go in even
    // when empty.
    auto optional = [&](const char* field, const std::string& value) {
        if (!value.empty())
            entries.emplace_back(field, value);
    };
    optional("1.3.6.1.4.1.57301.4.2", token.SerialNumber);
    optional("1.3.6.1.4.1.57301.4.1", token.Model);
    entries.emplace_back("emailAddress", f.EmailId);
    entries.emplace_back("CN", f.CommonName);
    entries.emplace_back("ST", f.State);
    entries.emplace_back("postalCode", f.PostalCode);
    entries.emplace_back("OU", f.OrganizationUnit);
    entries.emplace_back("O", f.Organization);
    entries.emplace_back("C", f.CountryCode);
    optional("2.5.4.65", f.AadhaarResponseCode);
    optional("2.5.4.12", f.HashedAadhaar);
    optional("2.5.4.20", f.TelephoneNumber);
    optional("2.5.4.5", f.HashedPan);
    return entries;
}

bool CsrBuilder::BuildRequest(CK_FUNCTION_LIST* functions, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE privateKey,
                              EvpPkeyPtr publicKey, const TokenIdentity& token, Sha256RsaSigning signing)
{
    CK_MECHANISM mechanism{CKM_SHA256_RSA_PKCS, nullptr, 0};
    // The key is taken before any check, so the builder holds it even when the request fails;
    // clearing failedCall_ keeps an earlier failure from being reported for this call.
    key_ = std::move(publicKey);
    failedCall_.reset();
    if (!key_ || !functions)
        return false;
    if (signing == Sha256RsaSigning::No) {
        LogError("The token cannot sign the request with RSA over SHA-256, aborting ...\n");
        return false;
    }
    // The key-generation step checks this before making the key; a request
    // is never built around a value it cannot carry, whoever calls.
    const auto entries = CsrSubjectEntries(token);
    if (const auto problem = SubjectValueProblem(entries)) {
        LogErrorText(*problem);
        return false;
    }

    // Replaces any earlier request; the version value 0 is the one PKCS#10 defines.
    request_.reset(X509_REQ_new());
    if (!request_ || !X509_REQ_set_version(request_.get(), 0))
        return false;
    X509_NAME* subject = X509_REQ_get_subject_name(request_.get());
    if (!subject)
        return false;
    // Every value goes in as a PrintableString holding the session's bytes
    // unchanged; an entry the library refuses is left out.
    for (const auto& [field, value] : entries) {
        // loc -1 appends and set 0 starts a new RDN, so each entry becomes its own RDN in the
        // order of entries.
        X509_NAME_add_entry_by_txt(subject, field.c_str(), V_ASN1_PRINTABLESTRING,
                                   reinterpret_cast<const unsigned char*>(value.data()),
                                   static_cast<int>(value.size()), -1, 0);
    }
    if (!X509_REQ_set_pubkey(request_.get(), key_.get()))
        return false;

    unsigned char* tbsRaw = nullptr;
    // Encodes only the request body, which the signature covers; the algorithm identifier lies
    // outside it, so setting it later changes nothing signed.
    int tbsLength = i2d_re_X509_REQ_tbs(request_.get(), &tbsRaw);
    OpenSslBytes tbs(tbsRaw);
    if (tbsLength <= 0 || !tbs) {
        LogError("Unable to alloc mem buffer of uc_tobesigned......\n");
        return false;
    }

    // With CKM_SHA256_RSA_PKCS the token hashes and signs the whole
    // encoding itself; with CKM_RSA_PKCS it pads and signs the DigestInfo
    // made here. Either way the signature is the same PKCS#1 v1.5 one.
    unsigned char* data = tbs.get();
    CK_ULONG dataLength = static_cast<CK_ULONG>(tbsLength);
    std::vector<unsigned char> digestInfo;
    if (signing == Sha256RsaSigning::ThroughRsaPkcs) {
        digestInfo = Sha256DigestInfo(tbs.get(), static_cast<std::size_t>(tbsLength));
        if (digestInfo.empty()) {
            LogError("Unable to build the SHA-256 DigestInfo of the request, aborting ...\n");
            return false;
        }
        mechanism.mechanism = CKM_RSA_PKCS;
        data = digestInfo.data();
        dataLength = static_cast<CK_ULONG>(digestInfo.size());
    }

    // Both C_Sign calls below run under this one initialisation: a C_Sign with a null buffer only
    // reports the length and leaves the operation active.
    CK_RV rv = functions->C_SignInit(session, &mechanism, privateKey);
    if (rv != CKR_OK) {
        failedCall_ = FailedTokenCall{"C_SignInit", rv};
        LogError("Invalid C_SignInit Identifier specified. aborting ...\n");
        return false;
    }
    CK_ULONG signatureLength = 0;
    rv = functions->C_Sign(session, data, dataLength, nullptr, &signatureLength);
    // The reported length must be non-zero and at most 64 KiB before it sizes the buffer below.
    if (rv != CKR_OK || signatureLength == 0 || signatureLength > 64 * 1024) {
        if (rv != CKR_OK)
            failedCall_ = FailedTokenCall{"C_Sign", rv};
        LogError("Invalid C_Sign Identifier specified. aborting ...\n");
        return false;
    }

    std::unique_ptr<X509_ALGOR, AlgorDeleter> algorithm(X509_ALGOR_new());
    // V_ASN1_UNDEF leaves the parameters out; set1 copies the identifier into the request, so the
    // local one is freed at scope end.
    if (!algorithm || !X509_ALGOR_set0(algorithm.get(), OBJ_nid2obj(SignatureNid()), V_ASN1_UNDEF, nullptr) ||
        !X509_REQ_set1_signature_algo(request_.get(), algorithm.get()))
        return false;

    std::vector<unsigned char> signature(signatureLength);
    rv = functions->C_Sign(session, data, dataLength, signature.data(), &signatureLength);
    // The second call may report a shorter signature than the first, so the buffer is trimmed to
    // the returned length.
    if (rv != CKR_OK || signatureLength > signature.size()) {
        if (rv != CKR_OK)
            failedCall_ = FailedTokenCall{"C_Sign", rv};
        LogError("Invalid C_Sign Identifier specified. aborting ...\n");
        return false;
    }
    signature.resize(signatureLength);

    const ASN1_BIT_STRING* constSignature = nullptr;
    X509_REQ_get0_signature(request_.get(), &constSignature, nullptr);
    // The request owns this bit string; it is written through the const pointer OpenSSL hands out.
    auto* bits = const_cast<ASN1_BIT_STRING*>(constSignature);
    if (!bits || !ASN1_BIT_STRING_set(bits, signature.data(), static_cast<int>(signature.size())))
        return false;
    // Zero unused bits, stated explicitly: otherwise the encoder drops
    // trailing zero bytes of the signature.
    bits->flags &= ~(ASN1_STRING_FLAG_BITS_LEFT | 0x07);
    bits->flags |= ASN1_STRING_FLAG_BITS_LEFT;

    unsigned char* derRaw = nullptr;
    int derLength = i2d_X509_REQ(request_.get(), &derRaw);
    OpenSslBytes der(derRaw);
    if (derLength <= 0 || !der)
        return false;
    Session().CsrText = Base64EncodeLines(der.get(), static_cast<std::size_t>(derLength), 64);
    return true;
}
