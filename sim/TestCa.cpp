/*
 * Runs a small certificate authority for tests with OpenSSL. The constructor starts generating the
 * CA's 2048-bit RSA key and self-signed certificate on another thread and keeps a shared future.
 * Ready blocks until that work is done, so each method that needs the CA may wait on its first
 * call. Sign turns a subject and public key into a certificate issued by that CA. IssueForRequest
 * checks and signs a Base64 PKCS#10 request, while IssuePkcs12 makes a new key pair and returns it
 * with its certificate and the CA certificate as Base64 PKCS#12; Base64Encode and Base64Decode do
 * the text conversions.
 */
#include "sim/TestCa.h"

#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>


namespace sim {

namespace {

// Deleters for unique_ptr, each calling the matching OpenSSL free function.
struct ReqFree { void operator()(X509_REQ* p) const { X509_REQ_free(p); } };
struct NameFree { void operator()(X509_NAME* p) const { X509_NAME_free(p); } };
struct ExtFree { void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); } };
struct P12Free { void operator()(PKCS12* p) const { PKCS12_free(p); } };
struct BioFree { void operator()(BIO* p) const { BIO_free(p); } };
struct BnFree { void operator()(BIGNUM* p) const { BN_free(p); } };
// sk_X509_free releases only the stack, so the CA certificate pushed into it stays owned by the
// Material.
struct X509StackFree { void operator()(STACK_OF(X509)* p) const { sk_X509_free(p); } };

constexpr int CaValidityYears = 10;

PkeyPtr NewRsaKey()
{
    // Gives a null pointer when generation fails; every caller checks it.
    return PkeyPtr(EVP_RSA_gen(2048));
}

bool SetRandomSerial(X509* cert)
{
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return false;
    // Clearing the top bit keeps the DER integer positive, and setting the next bit makes the
    // first byte nonzero, so each serial is a full 16-byte value between 2^126 and 2^127 - 1.
    bytes[0] &= 0x7F;  // positive
    bytes[0] |= 0x40;  // and of full length
    std::unique_ptr<BIGNUM, BnFree> bn(BN_bin2bn(bytes, sizeof bytes, nullptr));
    return bn && BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert)) != nullptr;
}

bool AddExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The issuer is given so that keyid:always can take the issuer's subject key identifier; for
    // the CA, issuer and subject are the same certificate.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, ExtFree> ext(X509V3_EXT_nconf_nid(nullptr, &ctx, nid, value));
    return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

bool SetValidity(X509* cert, int years)
{
    // The start is set 3600 seconds in the past, and the end is 365 days per year from now with no
    // leap days, so 10 years means 3650 days.
    return X509_gmtime_adj(X509_getm_notBefore(cert), -3600) != nullptr
        && X509_time_adj_ex(X509_getm_notAfter(cert), 365 * years, 0, nullptr) != nullptr;
}

std::string OneLine(const X509_NAME* name)
{
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    // XN_FLAG_RFC2253 lists the entries in reverse order, separated by commas. Removing
    // ASN1_STRFLGS_ESC_MSB leaves bytes above 0x7F unescaped instead of writing them as \XX.
    if (!bio || X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0)
        return {};
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio.get(), &data);
    // Memory BIO data carries no terminator, so the returned length bounds the string.
    return std::string(data, static_cast<size_t>(len));
}

std::string Der(X509* cert)
{
    unsigned char* der = nullptr;
    const int len = i2d_X509(cert, &der);
    if (len <= 0)
        return {};
    // The bytes that i2d allocated are freed once they have been copied into the Base64 text.
    std::string out = Base64Encode(der, static_cast<size_t>(len));
    OPENSSL_free(der);
    return out;
}

}  // namespace

TestCa::TestCa()
{
    // Construction returns at once while generation runs in the background, and share() lets every
    // caller of Ready wait on the one result.
    material_ = std::async(std::launch::async, [] {
        auto m = std::make_shared<Material>();
        m->Key = NewRsaKey();
        m->Certificate.reset(X509_new());
        X509* cert = m->Certificate.get();
        // On failure the Material is still returned with a null Certificate, and every method that
        // needs the CA then reports an error.
        if (!m->Key || !cert)
            return m;
        std::unique_ptr<X509_NAME, NameFree> name(X509_NAME_new());
        const auto add = [&](const char* field, const char* value) {
            X509_NAME_add_entry_by_txt(name.get(), field, MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>(value), -1, -1, 0);
        };
        add("C", "IN");
        add("O", "Quillet Authority Simulator");
        add("CN", "Tavrin Simulated Test CA");
        // Subject and issuer are the same name and the key signs its own certificate, so it is
        // self-signed; CA:TRUE with keyCertSign lets it sign others.
        const bool ok = X509_set_version(cert, X509_VERSION_3) == 1 && SetRandomSerial(cert)
            && X509_set_subject_name(cert, name.get()) == 1 && X509_set_issuer_name(cert, name.get()) == 1
            && SetValidity(cert, CaValidityYears) && X509_set_pubkey(cert, m->Key.get()) == 1
            && AddExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE")
            && AddExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign")
            && AddExtension(cert, cert, NID_subject_key_identifier, "hash")
            && X509_sign(cert, m->Key.get(), EVP_sha256()) > 0;
        if (!ok)
            m->Certificate.reset();
        return m;
    }).share();
}

TestCa::~TestCa()
{
    // Waits for the generating thread to finish before the members are destroyed.
    if (material_.valid())
        material_.wait();
}

const TestCa::Material& TestCa::Ready()
{
    // Blocks until generation completes; the reference stays valid while material_ holds the
    // shared state.
    return *material_.get();
}

std::string TestCa::CertificatePem()
{
    const Material& m = Ready();
    if (!m.Certificate)
        return {};
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), m.Certificate.get()) != 1)
        return {};
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(len));
}

// Each certificate gets a fresh serial, the CA's subject as issuer and CA:FALSE. forEncryption
// selects encipherment usages, used for the PKCS#12 keys, or signature with non-repudiation, used
// for request-based certificates.
X509Ptr TestCa::Sign(X509_NAME* subject, EVP_PKEY* publicKey, int validityYears, bool forEncryption)
{
    const Material& m = Ready();
    if (!m.Certificate)
        return nullptr;
    X509Ptr cert(X509_new());
    X509* c = cert.get();
    const bool ok = c && X509_set_version(c, X509_VERSION_3) == 1 && SetRandomSerial(c)
        && X509_set_subject_name(c, subject) == 1
        && X509_set_issuer_name(c, X509_get_subject_name(m.Certificate.get())) == 1
        && SetValidity(c, validityYears) && X509_set_pubkey(c, publicKey) == 1
        && AddExtension(c, m.Certificate.get(), NID_basic_constraints, "critical,CA:FALSE")
        && AddExtension(c, m.Certificate.get(), NID_key_usage,
                        forEncryption ? "critical,keyEncipherment,dataEncipherment"
                                      : "critical,digitalSignature,nonRepudiation")
        && AddExtension(c, m.Certificate.get(), NID_subject_key_identifier, "hash")
        && AddExtension(c, m.Certificate.get(), NID_authority_key_identifier, "keyid:always")
        && X509_sign(c, m.Key.get(), EVP_sha256()) > 0;
    if (!ok)
        return nullptr;
    return cert;
}

Issued TestCa::IssueForRequest(const std::string& requestBase64, const std::string& expectedCommonName,
                               int validityYears)
{
    Issued out;
    bool decoded = false;
    // When decoding fails or yields no bytes, d2i is not called and req stays null.
    const std::string der = Base64Decode(requestBase64, &decoded);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    std::unique_ptr<X509_REQ, ReqFree> req(
        decoded && !der.empty() ? d2i_X509_REQ(nullptr, &p, static_cast<long>(der.size())) : nullptr);
    // d2i moves p past what it parsed, so a p short of the end means bytes followed the request,
    // and it is refused.
    if (!req || p != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) {
        out.Error = "The certificate request could not be read.";
        return out;
    }
    EVP_PKEY* key = X509_REQ_get0_pubkey(req.get());
    if (!key || !EVP_PKEY_is_a(key, "RSA") || EVP_PKEY_get_bits(key) < 2048) {
        out.Error = "The certificate request must carry an RSA key of at least 2048 bits.";
        return out;
    }
    // Verifying with the request's own key shows the sender holds the matching private key.
    if (X509_REQ_verify(req.get(), key) != 1) {
        out.Error = "The signature of the certificate request is not valid.";
        return out;
    }
    X509_NAME* subject = X509_REQ_get_subject_name(req.get());
    // Only the first CN entry is compared, byte for byte, with the expected name.
    const int cn = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    const ASN1_STRING* value = cn < 0 ? nullptr : X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, cn));
    if (!value || std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                              static_cast<size_t>(ASN1_STRING_length(value))) != expectedCommonName) {
        out.Error = "The certificate request does not match the approved application.";
        return out;
    }
    // The request's subject goes into the certificate as it stands, so entries other than CN are
    // not checked.
    X509Ptr cert = Sign(subject, key, validityYears, false);
    if (!cert) {
        out.Error = "The certificate could not be issued.";
        return out;
    }
    out.Base64 = Der(cert.get());
    out.Subject = OneLine(X509_get_subject_name(cert.get()));
    return out;
}

Issued TestCa::IssuePkcs12(const std::string& commonName, const std::string& email,
                           const std::string& organization, const std::string& unit,
                           const std::string& country, const std::string& password, int validityYears)
{
    Issued out;
    PkeyPtr key = NewRsaKey();
    std::unique_ptr<X509_NAME, NameFree> subject(X509_NAME_new());
    if (!key || !subject) {
        out.Error = "The key pair could not be generated.";
        return out;
    }
    const auto add = [&](const char* field, const std::string& value) {
        // Empty values add no entry, so a blank unit gives a subject without OU.
        if (!value.empty())
            X509_NAME_add_entry_by_txt(subject.get(), field, MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1, 0);
    };
    // Entries are added in this order, so OneLine prints them reversed, with the country first.
    add("emailAddress", email);
    add("CN", commonName);
    add("OU", unit);
    add("O", organization);
    add("C", country);
    X509Ptr cert = Sign(subject.get(), key.get(), validityYears, true);
    if (!cert) {
        out.Error = "The certificate could not be issued.";
        return out;
    }
    std::unique_ptr<STACK_OF(X509), X509StackFree> chain(sk_X509_new_null());
    // The chain holds the CA certificate, so the PKCS#12 data carries it next to the issued one.
    if (!cert || !chain || sk_X509_push(chain.get(), Ready().Certificate.get()) <= 0) {
        out.Error = "The certificate could not be packed.";
        return out;
    }
    // The reply is searched for "Failure" by the client; a Base64 text that
    // happened to contain the word is made again with fresh salts.
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::unique_ptr<PKCS12, P12Free> p12(PKCS12_create(
            password.c_str(), commonName.c_str(), key.get(), cert.get(), chain.get(),
            NID_aes_256_cbc, NID_aes_256_cbc, PKCS12_DEFAULT_ITER, -1, 0));
        // Each PKCS12_create call draws new salts, so a retry yields different Base64 text; the
        // MAC is then set with SHA-256 over the same password.
        if (!p12 || PKCS12_set_mac(p12.get(), password.c_str(), -1, nullptr, 0, PKCS12_DEFAULT_ITER,
                                   EVP_sha256()) != 1)
            break;
        unsigned char* bytes = nullptr;
        const int len = i2d_PKCS12(p12.get(), &bytes);
        if (len <= 0)
            break;
        out.Base64 = Base64Encode(bytes, static_cast<size_t>(len));
        OPENSSL_free(bytes);
        // At most 4 attempts are made, and a creation or encoding failure ends the loop at once.
        if (out.Base64.find("Failure") == std::string::npos) {
            out.Subject = OneLine(X509_get_subject_name(cert.get()));
            return out;
        }
    }
    // Discards the Base64 of the last rejected attempt, so a failure carries only Error.
    out = Issued{};
    out.Error = "The certificate could not be packed.";
    return out;
}

std::string Base64Encode(const unsigned char* data, size_t size)
{
    // Four characters are needed for each started group of three bytes, so 5 bytes need 8;
    // EVP_EncodeBlock adds no line breaks.
    std::string out(4 * ((size + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}

std::string Base64Decode(const std::string& text, bool* ok)
{
    *ok = false;
    std::string clean;
    clean.reserve(text.size());
    for (char c : text) {
        // Whitespace is dropped, and any other character outside the Base64 alphabet fails the
        // whole decode.
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        const bool valid = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || c == '+' || c == '/' || c == '=';
        if (!valid)
            return {};
        clean += c;
    }
    if (clean.size() % 4 != 0)
        return {};
    size_t padding = 0;
    while (padding < clean.size() && clean[clean.size() - 1 - padding] == '=')
        ++padding;
    // At most two = are allowed, and only at the end: an = inside the text, as in QQ==QQ==, is
    // refused.
    if (padding > 2 || clean.find('=') < clean.size() - padding)
        return {};
    // Empty or whitespace-only text passes every check and decodes to an empty string with ok set
    // to true.
    std::string out(clean.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(clean.data()),
                                  static_cast<int>(clean.size()));
    if (n < 0)
        return {};
    // EVP_DecodeBlock counts padding as zero bytes, so the padding is subtracted: QQ== decodes to
    // 3 bytes, less 2, giving 1.
    out.resize(static_cast<size_t>(n) - padding);
    *ok = true;
    return out;
}

}  // namespace sim
