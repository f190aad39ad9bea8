// The certification request built for a key on a SoftHSM2 token: verified
// with OpenSSL and checked field by field in its DER.
#include "certreq/Csr.h"

#include <gtest/gtest.h>
#include <openssl/objects.h>
#include <openssl/pem.h>

#include <fstream>

#include "session/EnrolmentSession.h"
#include "certreq/Base64.h"
#include "certreq/CsrCheck.h"
#include "tests/support/SoftHsmToken.h"
#include "tests/token/TestCertificates.h"

namespace {

using Bytes = std::vector<unsigned char>;

// One DER element: tag, the whole encoding and its contents.
struct Der {
    unsigned char tag = 0;
    // whole runs from the tag byte through the length bytes and contents, so it can be compared
    // with an expected encoding or handed to a DER parser; content holds the value alone.
    Bytes whole, content;
};

// The elements inside a constructed element's contents.
std::vector<Der> Children(const Bytes& content)
{
    std::vector<Der> out;
    std::size_t at = 0;
    // Reads definite-length DER sibling by sibling and takes each length as read, so the input
    // must be well-formed.
    while (at < content.size()) {
        Der d;
        std::size_t start = at;
        d.tag = content[at++];
        // A first length byte below 0x80 is the length itself, for example 0x0D gives 13.
        std::size_t length = content[at++];
        // In the long form the low seven bits count the big-endian length bytes that follow: 0x82
        // 0x01 0x0A gives two bytes and a length of 266.
        if (length & 0x80) {
            int n = length & 0x7F;
            length = 0;
            while (n--)
                length = (length << 8) | content[at++];
        }
        d.content.assign(content.begin() + at, content.begin() + at + length);
        // Moving past the contents puts at on the next sibling's tag, or at the end.
        at += length;
        d.whole.assign(content.begin() + start, content.begin() + at);
        out.push_back(std::move(d));
    }
    return out;
}

class CsrOnToken : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears the shared session first, because the builder reads its fields from it and writes
        // CsrText back into it. Then a token session and a 2048-bit RSA pair are made, and the
        // public modulus and exponent are read from the token's objects so PublicKey can rebuild
        // the key in OpenSSL.
        ResetSession();
        session_ = token_.OpenSession();
        session_->GenerateRsaKeyPair({'k', '1'}, "key", 2048, &publicHandle_, &privateHandle_);
        for (const auto& o : session_->Objects())
            if (o.objectClass == CKO_PUBLIC_KEY) {
                modulus_ = o.modulus;
                exponent_ = o.publicExponent;
            }
        // Locality and Country are filled in, yet neither appears in the expected subject of the
        // first test; only CountryCode does.
        CsrFields& f = Session().CsrFields;
        f.EmailId = "asha@example.in";
        f.CommonName = "ASHA RAO";
        f.State = "Karnataka";
        f.PostalCode = "560001";
        f.OrganizationUnit = "";
        f.Organization = "Personal";
        f.CountryCode = "IN";
        f.Locality = "not in the request";
        f.Country = "India";
    }

    // Rebuilds a new key on each call; the returned EvpPkeyPtr owns it.
    EvpPkeyPtr PublicKey() const { return EvpPkeyPtr(testcert::RsaFromParts(modulus_, exponent_)); }

    // Builds a request; returns its DER from CsrText.
    Bytes Build(const TokenIdentity& identity, CK_FUNCTION_LIST* functions = nullptr,
                Sha256RsaSigning signing = Sha256RsaSigning::OnToken)
    {
        // Uses the fixture's function table unless another is given, so a test can replace one
        // PKCS#11 call. The builder leaves Base64 in CsrText, which is decoded back to DER here.
        // On failure the EXPECT records it and an empty vector comes back.
        CsrBuilder builder;
        EXPECT_TRUE(builder.BuildRequest(functions ? functions : session_->f(), session_->handle(), privateHandle_,
                                         PublicKey(), identity, signing));
        auto der = Base64Decode(Session().CsrText);
        EXPECT_TRUE(der);
        return der.value_or(Bytes{});
    }

    // (dotted OID, tag, value) of each subject RDN, in order.
    static std::vector<std::tuple<std::string, int, std::string>> Subject(const Bytes& der)
    {
        std::vector<std::tuple<std::string, int, std::string>> out;
        // Descends from the outer SEQUENCE to the request info, whose second child is the subject
        // Name; the first child is the version.
        auto request = Children(der).at(0).content;
        auto info = Children(request).at(0).content;
        auto name = Children(info).at(1).content;
        for (const auto& rdn : Children(name)) {
            auto set = Children(rdn.content);
            EXPECT_EQ(set.size(), 1u);  // one attribute per RDN
            auto attribute = Children(set.at(0).content);
            // The OID is parsed from its whole encoding, because d2i_ASN1_OBJECT reads a complete
            // DER element, tag and length included. With a last argument of 1, OBJ_obj2txt writes
            // dotted digits rather than a name.
            const unsigned char* p = attribute.at(0).whole.data();
            ASN1_OBJECT* oid = d2i_ASN1_OBJECT(nullptr, &p, static_cast<long>(attribute.at(0).whole.size()));
            char text[80];
            OBJ_obj2txt(text, sizeof text, oid, 1);
            ASN1_OBJECT_free(oid);
            const auto& value = attribute.at(1);
            // The raw tag is kept, so 19 (0x13, PrintableString) can be checked for each value.
            out.emplace_back(text, value.tag, std::string(value.content.begin(), value.content.end()));
        }
        return out;
    }

    SoftHsmToken token_;
    std::unique_ptr<SoftHsmToken::TokenSession> session_;
    CK_OBJECT_HANDLE publicHandle_ = 0, privateHandle_ = 0;
    Bytes modulus_, exponent_;
};

}  // namespace

TEST_F(CsrOnToken, RequestVerifiesAndIsEncodedAsAgreed)
{
    Session().CsrFields.HashedAadhaar = "hashA";
    Session().CsrFields.AadhaarResponseCode = "resp";
    Session().CsrFields.TelephoneNumber = "080123";
    Session().CsrFields.HashedPan = "hashP";
    Bytes der = Build({"0123456789abcdef", "SoftHSM v2"});

    // CsrText: Base64 in lines of 64, each ending in "\n", no armour.
    const std::string& text = Session().CsrText;
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    // Every line must hold at most 64 characters and every line but the last exactly 64. find
    // always succeeds here because the text has just been shown to end in a newline.
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        EXPECT_LE(end - at, 64u);
        if (end + 1 < text.size()) {
            EXPECT_EQ(end - at, 64u);
        }
        at = end + 1;
    }
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.find("-----"), std::string::npos);

    // OpenSSL accepts the signature, in memory and on the command line.
    const unsigned char* p = der.data();
    // d2i_X509_REQ moves p past what it parsed. Version 0 is the first PKCS#10 version.
    X509_REQ* request = d2i_X509_REQ(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_TRUE(request);
    EvpPkeyPtr key = PublicKey();
    EXPECT_EQ(X509_REQ_verify(request, key.get()), 1);
    EXPECT_EQ(X509_REQ_get_version(request), 0);
    X509_REQ_free(request);
    {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before openssl reads it.
        std::ofstream("request.der", std::ios::binary).write(reinterpret_cast<const char*>(der.data()), der.size());
    }
    EXPECT_EQ(RunProgram({"openssl", "req", "-verify", "-noout", "-inform", "DER", "-in", "request.der"}), 0);

    // The expected list fixes the order of the RDNs, keeps the empty organisational unit, and uses
    // PrintableString for every value.
    auto subject = Subject(der);
    std::vector<std::tuple<std::string, int, std::string>> expected = {
        {"1.3.6.1.4.1.57301.4.2", 19, "0123456789abcdef"},
        {"1.3.6.1.4.1.57301.4.1", 19, "SoftHSM v2"},
        {"1.2.840.113549.1.9.1", 19, "asha@example.in"},  // PrintableString although '@'
        {"2.5.4.3", 19, "ASHA RAO"},
        {"2.5.4.8", 19, "Karnataka"},
        {"2.5.4.17", 19, "560001"},
        {"2.5.4.11", 19, ""},  // empty, yet present
        {"2.5.4.10", 19, "Personal"},
        {"2.5.4.6", 19, "IN"},
        {"2.5.4.65", 19, "resp"},
        {"2.5.4.12", 19, "hashA"},
        {"2.5.4.20", 19, "080123"},
        {"2.5.4.5", 19, "hashP"},
    };
    EXPECT_EQ(subject, expected);

    // The three parts are the request info, the signature algorithm and the signature BIT STRING.
    auto parts = Children(Children(der).at(0).content);
    ASSERT_EQ(parts.size(), 3u);
    auto info = Children(parts[0].content);
    ASSERT_EQ(info.size(), 4u);
    EXPECT_EQ(info[0].whole, (Bytes{0x02, 0x01, 0x00}));  // version 0
    // rsaEncryption with a NULL parameter.
    auto spkiAlgorithm = Children(info[2].content).at(0).whole;
    EXPECT_EQ(spkiAlgorithm, (Bytes{0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01,
                                    0x05, 0x00}));
    EXPECT_EQ(info[3].whole, (Bytes{0xA0, 0x00}));  // attributes present and empty
    // sha256WithRSAEncryption without parameters.
    EXPECT_EQ(parts[1].whole,
              (Bytes{0x30, 0x0B, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B}));
    ASSERT_EQ(parts[2].tag, 0x03);
    // 257 bytes: the unused-bits byte plus the 256-byte signature of a 2048-bit key.
    EXPECT_EQ(parts[2].content.size(), 257u);
    EXPECT_EQ(parts[2].content[0], 0x00);  // no unused bits
}

TEST_F(CsrOnToken, OptionalEntriesAreLeftOutWhenEmpty)
{
    // The 13 entries of the first test lose the two identity entries and the four fields set only
    // there, leaving the 7 from email to country.
    Bytes der = Build({"", ""});
    auto subject = Subject(der);
    ASSERT_EQ(subject.size(), 7u);
    EXPECT_EQ(std::get<0>(subject.front()), "1.2.840.113549.1.9.1");
    EXPECT_EQ(std::get<0>(subject.back()), "2.5.4.6");
}

namespace {
// A token whose signature ends in zero bytes, to show that none is dropped.
CK_FUNCTION_LIST g_zeroTail;
// Follows the PKCS#11 length query: a null buffer gets only the length 256. A smaller buffer gets
// CKR_BUFFER_TOO_SMALL. Otherwise the signature is the bytes 1 to 250 followed by six zeros.
CK_RV SignWithZeroTail(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR signature, CK_ULONG_PTR length)
{
    if (signature) {
        if (*length < 256)
            return CKR_BUFFER_TOO_SMALL;
        for (int i = 0; i < 256; ++i)
            signature[i] = i < 250 ? static_cast<CK_BYTE>(i + 1) : 0;
    }
    *length = 256;
    return CKR_OK;
}
}  // namespace

TEST_F(CsrOnToken, SignatureEndingInZeroBytesKeepsItsLength)
{
    // Copies the whole table and replaces only C_Sign, so C_SignInit still starts a real signing
    // operation on the token.
    g_zeroTail = *session_->f();
    g_zeroTail.C_Sign = SignWithZeroTail;
    Bytes der = Build({"", ""}, &g_zeroTail);
    // A length of 257 with 0x00 at index 256 shows that the six trailing zeros were kept, and 0x01
    // at index 1 is the first signature byte.
    auto bits = Children(Children(der).at(0).content).at(2).content;
    ASSERT_EQ(bits.size(), 257u);
    EXPECT_EQ(bits[0], 0x00);
    EXPECT_EQ(bits[1], 0x01);
    EXPECT_EQ(bits[256], 0x00);
    session_->f()->C_SignFinal(session_->handle(), nullptr, nullptr);  // end the real operation left open
}

TEST_F(CsrOnToken, SigningFailureStoresNoText)
{
    Session().CsrText = "previous";
    CsrBuilder builder;
    // The handle names no object on this token, so C_SignInit fails. CsrText must keep its old
    // value, and the builder records which call failed and its return value.
    EXPECT_FALSE(builder.BuildRequest(session_->f(), session_->handle(), 0xDEADBEEF, PublicKey(), {},
                                      Sha256RsaSigning::OnToken));
    EXPECT_EQ(Session().CsrText, "previous");
    ASSERT_TRUE(builder.FailedCall());  // for the caller's log line with the CKR name
    EXPECT_STREQ(builder.FailedCall()->function, "C_SignInit");
    EXPECT_NE(builder.FailedCall()->rv, static_cast<CK_RV>(CKR_OK));
    // The log is read from a path relative to the working directory.
    std::ifstream log("Log/Quillet.txt");
    std::string text((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(text.find("Invalid C_SignInit Identifier specified. aborting ...\n"), std::string::npos);
}

TEST_F(CsrOnToken, ValueTheRequestCannotCarryStoresNoText)
{
    Session().CsrText = "previous";
    // A DEL character in the common name makes the build fail before any text is stored, and a log
    // line tells why.
    Session().CsrFields.CommonName = "ASHA\x7F";
    CsrBuilder builder;
    EXPECT_FALSE(builder.BuildRequest(session_->f(), session_->handle(), privateHandle_, PublicKey(), {},
                                      Sha256RsaSigning::OnToken));
    EXPECT_EQ(Session().CsrText, "previous");
    std::ifstream log("Log/Quillet.txt");
    std::string text((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(text.find("the name sent by the service holds characters"), std::string::npos);
}

namespace {
// A token without CKM_SHA256_RSA_PKCS, as some real ones are: signing with it
// is refused, raw RSA-PKCS works.
CK_FUNCTION_LIST g_noSha256Rsa;
CK_C_SignInit g_realSignInit = nullptr;
// Refuses only the combined SHA-256 mechanism and passes every other one to the token's own
// C_SignInit.
CK_RV SignInitWithoutSha256Rsa(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key)
{
    if (mechanism && mechanism->mechanism == CKM_SHA256_RSA_PKCS)
        return CKR_MECHANISM_INVALID;
    return g_realSignInit(session, mechanism, key);
}
}  // namespace

// Through CKM_RSA_PKCS over the DigestInfo the builder makes, the token gives
// the very signature CKM_SHA256_RSA_PKCS gives (PKCS#1 v1.5 is
// deterministic), and the request verifies.
TEST_F(CsrOnToken, RequestSignedThroughRsaPkcsIsTheSameRequest)
{
    const Bytes onToken = Build({"0123456789abcdef", "SoftHSM v2"});
    g_noSha256Rsa = *session_->f();
    // The real C_SignInit is saved before its entry is replaced, so the wrapper forwards to the
    // token and not to itself.
    g_realSignInit = g_noSha256Rsa.C_SignInit;
    g_noSha256Rsa.C_SignInit = SignInitWithoutSha256Rsa;
    const Bytes throughRsaPkcs = Build({"0123456789abcdef", "SoftHSM v2"}, &g_noSha256Rsa,
                                       Sha256RsaSigning::ThroughRsaPkcs);
    EXPECT_EQ(throughRsaPkcs, onToken);
    EvpPkeyPtr key = PublicKey();
    // SignedRequestProblem gives nullopt when the request passes, and a message otherwise.
    const std::optional<std::string> problem = SignedRequestProblem(Session().CsrText, key.get());
    // gtest evaluates the streamed message only on failure, and problem has a value only then.
    EXPECT_FALSE(problem) << *problem;
}

// The DigestInfo of RFC 8017 (9.2, note 1): the fixed DER prefix for SHA-256,
// with the NULL parameter, then the 32 digest bytes.
TEST(Sha256DigestInfo, IsTheDerThatRsaPkcsSigns)
{
    const unsigned char data[] = {'a', 'b', 'c'};
    const Bytes info = Sha256DigestInfo(data, sizeof data);
    const Bytes prefix = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                          0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
    // SHA-256("abc") from FIPS 180-2.
    const Bytes digest = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                          0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                          0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
    Bytes expected = prefix;
    // 19 prefix bytes and 32 digest bytes make 51; 0x31 (49) in the prefix is the outer SEQUENCE's
    // content length, 51 less its tag and length bytes.
    expected.insert(expected.end(), digest.begin(), digest.end());
    EXPECT_EQ(info, expected);
}

// The check before sending: only a whole DER request for the token's key,
// whose signature that key verifies, passes.
TEST_F(CsrOnToken, RequestCheckPassesOnlyASignedRequestForTheTokenKey)
{
    const Bytes der = Build({"", ""});
    // The request must be longer than 40 bytes, so the first 40 make a truncated "not a request"
    // case below.
    ASSERT_GT(der.size(), 40u);
    EvpPkeyPtr key = PublicKey();
    EXPECT_FALSE(SignedRequestProblem(Base64EncodeLines(der.data(), der.size()), key.get()));

    Bytes badSignature = der;
    // Flips one bit in the last byte, which belongs to the signature, so only the signature check
    // can reject the request.
    badSignature[badSignature.size() - 1] ^= 0x01;
    Bytes trailing = der;
    trailing.push_back(0x00);
    CK_OBJECT_HANDLE otherPublic = 0, otherPrivate = 0;
    // A second pair on the same token; its public parts are read by attribute, giving a real key
    // that did not sign this request.
    session_->GenerateRsaKeyPair({'k', '2'}, "other", 2048, &otherPublic, &otherPrivate);
    const EvpPkeyPtr other(testcert::RsaFromParts(ReadAttribute(session_->f(), session_->handle(), otherPublic,
                                                                CKA_MODULUS),
                                                  ReadAttribute(session_->f(), session_->handle(), otherPublic,
                                                                CKA_PUBLIC_EXPONENT)));
    struct Case {
        const char* name;
        std::string text;
        const EVP_PKEY* key;
    } cases[] = {
        {"empty", "", key.get()},
        {"not Base64", "MIIC*AAA\n", key.get()},
        {"not a request", Base64EncodeLines(der.data(), 40), key.get()},
        {"signature changed", Base64EncodeLines(badSignature.data(), badSignature.size()), key.get()},
        {"bytes after the request", Base64EncodeLines(trailing.data(), trailing.size()), key.get()},
        {"another key on the token", Base64EncodeLines(der.data(), der.size()), other.get()},
        {"no key", Base64EncodeLines(der.data(), der.size()), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A returned message means the request was refused; SCOPED_TRACE names the case that
        // passed wrongly.
        EXPECT_TRUE(SignedRequestProblem(c.text, c.key));
    }
}
