// Storing an issued certificate on the token beside its private key.
#include <gtest/gtest.h>
#include <openssl/rand.h>

#include <cstring>

#include "certreq/Base64.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/SoftHsmToken.h"
#include "tests/token/TestCertificates.h"
#include "tests/token/TokenTestKit.h"
#include "token/CertificateInstall.h"
#include "token/Pkcs11Module.h"
#include "token/TokenError.h"

using namespace tokentest;
using Bytes = std::vector<unsigned char>;

// An empty input gives an empty string, with no markers at all. Otherwise the text is cut into
// lines of 64 characters, and a shorter rest gets a line of its own. Each line ends in a blank and
// a line feed. For example, 130 characters become lines of 64, 64 and 2.
TEST(ToPem, CutsIntoLinesOf64EachEndingInBlankAndLineFeed)
{
    const std::string begin = "-----BEGIN CERTIFICATE-----\n", end = "-----END CERTIFICATE-----\n";
    std::string a64(64, 'A'), b64(64, 'B');
    EXPECT_EQ(ToPem(""), "");
    EXPECT_EQ(ToPem("QUJD"), begin + "QUJD \n" + end);
    EXPECT_EQ(ToPem(a64 + b64), begin + a64 + " \n" + b64 + " \n" + end);
    EXPECT_EQ(ToPem(a64 + b64 + "CC"), begin + a64 + " \n" + b64 + " \n" + "CC \n" + end);
}

namespace {

// Each test gets a new SoftHSM token, a scripted UI that records message boxes, and a throw-away
// CA. SetUp clears the log, so LogText and Occurrences see only lines written by the current test.
class InstallOnToken : public ::testing::Test {
protected:
    void SetUp() override { ClearLog(); }

    // A key pair made on the token; returns its public key.
    EVP_PKEY* MakeKey(const Bytes& id, const std::string& label, CK_ULONG bits = 2048)
    {
        // The pair is made through the test's own session. The public key object with the same ID
        // is then turned into an OpenSSL key from its modulus and exponent. The caller frees the
        // result, and it is nullptr when no matching public key is listed.
        auto session = token_.OpenSession();
        session->GenerateRsaKeyPair(id, label, bits);
        for (const auto& o : session->Objects())
            if (o.objectClass == CKO_PUBLIC_KEY && o.id == id)
                return testcert::RsaFromParts(o.modulus, o.publicExponent);
        return nullptr;
    }

    // A logged-in slot of the module at path, as the download uses it.
    PKCS11Slot Ready(const std::string& path)
    {
        // The slot goes through the manager, as the download does. It is then matched by the
        // SoftHSM slot ID found from the token's label. If no slot matches, the slot stays
        // default-constructed, and the session and login expectations below fail.
        EXPECT_TRUE(PKCS11Manager::Create(Wide(path)));
        SlotList slots;
        PKCS11Manager::QuerySlots(slots);
        CK_SLOT_ID id = 0;
        EXPECT_TRUE(SoftHsmToken::FindSlot(CurrentFunctionList(), token_.label(), id));
        PKCS11Slot slot;
        for (const auto& s : slots)
            if (s.SlotId == id)
                slot = s;
        EXPECT_TRUE(slot.OpenSession());
        EXPECT_TRUE(slot.Login(token_.userPin()));
        return slot;
    }

    std::vector<SoftHsmToken::Object> Certificates()
    {
        // Objects are read through the test's own access to the token, not through the slot under
        // test. This shows what the install really stored.
        std::vector<SoftHsmToken::Object> out;
        for (auto& o : token_.Objects())
            if (o.objectClass == CKO_CERTIFICATE)
                out.push_back(std::move(o));
        return out;
    }

    SoftHsmToken token_;
    ScriptedUi ui_;
    testcert::TestCa ca_;
};

Bytes Label(const char* text)
{
    // For example, "{first}" gives 8 bytes, the last one 0. This matches labels written as
    // std::string("One", 4), which carry the NUL as well.
    return Bytes(text, text + std::strlen(text) + 1);  // with its NUL
}

}  // namespace

TEST_F(InstallOnToken, NothingToInstallLeavesTheTokenAlone)
{
    // Both empty inputs must fail before any PKCS#11 call. Each writes ",bytedata...." once, so
    // the log holds exactly two of them after the fresh start in SetUp.
    PKCS11Slot untouched;  // no session: the token must not be reached
    EXPECT_FALSE(untouched.createCertificateObjectX509(std::nullopt));
    EXPECT_FALSE(untouched.createCertificateObjectX509(std::string()));
    EXPECT_EQ(Occurrences(LogText(), ",bytedata....\n"), 2);

    PKCS11Slot slot = Ready(SoftHsmToken::ModulePath());
    // This Base64 decodes to bytes that are not a DER certificate. The install stops at reading
    // the public key, stores nothing and shows no box.
    EXPECT_FALSE(slot.createCertificateObjectX509(std::string("VGhpcyBpcyBub3QgYSBjZXJ0aWZpY2F0ZQ==")));
    EXPECT_NE(LogText().find("Unable to fetch public key from X509 certificate"), std::string::npos);
    EXPECT_TRUE(Certificates().empty());
    EXPECT_TRUE(ui_.Messages().empty());
}

TEST_F(InstallOnToken, CertificateGoesBesideTheKeyWithTheSameModulus)
{
    // Two pairs are on the token, and the certificate is for the second one. The install must pick
    // its key by modulus, not simply the first key it finds.
    EVP_PKEY* first = MakeKey(Label("{first}"), std::string("One", 4));
    EVP_PKEY* second = MakeKey(Label("{second}"), std::string("Two", 4));
    std::string text = ca_.Issue(second, "Second Key");
    PKCS11Slot slot = Ready(SoftHsmToken::ModulePath());
    ASSERT_TRUE(slot.createCertificateObjectX509(text));
    EXPECT_NE(LogText().find("Successfully install certificate in the token..."), std::string::npos);

    auto certificates = Certificates();
    ASSERT_EQ(certificates.size(), 1u);
    const auto& c = certificates[0];
    // The certificate takes its ID and label from the matching private key, NUL included.
    EXPECT_EQ(c.id, Label("{second}"));
    EXPECT_EQ(c.label, Bytes({'T', 'w', 'o', 0}));
    Bytes der = *Base64Decode(text);
    EXPECT_EQ(c.value, der);
    const unsigned char* p = der.data();
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    unsigned char* subject = nullptr;
    int n = i2d_X509_NAME(X509_get_subject_name(x), &subject);
    // CKA_SUBJECT must hold the DER encoding of the certificate's subject name.
    EXPECT_EQ(c.subject, Bytes(subject, subject + n));
    OPENSSL_free(subject);
    unsigned char* serial = nullptr;
    n = i2d_ASN1_INTEGER(X509_get0_serialNumber(x), &serial);
    EXPECT_EQ(c.serialNumber, Bytes(serial, serial + n));  // tag and length included
    OPENSSL_free(serial);
    X509_free(x);
    EVP_PKEY_free(first);
    EVP_PKEY_free(second);
}

TEST_F(InstallOnToken, CertificateForAnotherKeyIsRefused)
{
    EVP_PKEY* onToken = MakeKey(Label("{mine}"), std::string("Tavrin", 7));
    // This key exists only in memory, so no object on the token has its modulus. The search ends
    // with nothing found. The recorded error then names C_FindObjects with CKR_OK and code 0, and
    // no message box is shown.
    EVP_PKEY* elsewhere = EVP_RSA_gen(2048);
    PKCS11Slot slot = Ready(SoftHsmToken::ModulePath());
    EXPECT_FALSE(slot.createCertificateObjectX509(ca_.Issue(elsewhere)));
    EXPECT_EQ(LastTokenError, "Error::Failed to call C_FindObjects....CKR_OK with error code [0]");
    EXPECT_EQ(LastTokenErrorCode, "0");
    EXPECT_TRUE(ui_.Messages().empty());
    EXPECT_TRUE(Certificates().empty());
    EVP_PKEY_free(onToken);
    EVP_PKEY_free(elsewhere);
}

TEST_F(InstallOnToken, LargeCertificateAndLongModulusFitWithoutFixedBuffers)
{
    EVP_PKEY* key = MakeKey(Label("{big}"), std::string("Tavrin", 7), 3072);  // 384-byte modulus
    std::string text = ca_.Issue(key, "Big", 6000);                          // PEM far above 4 KiB
    // Guards the point of the test: the PEM must be well past 8000 bytes, or the case proves
    // nothing about buffer sizes.
    ASSERT_GT(ToPem(text).size(), 8000u);
    PKCS11Slot slot = Ready(SoftHsmToken::ModulePath());
    EXPECT_TRUE(slot.createCertificateObjectX509(text));
    auto certificates = Certificates();
    ASSERT_EQ(certificates.size(), 1u);
    EXPECT_EQ(certificates[0].value, *Base64Decode(text));
    EVP_PKEY_free(key);
}

// PKCS#11 failures a real token seldom gives, through the fault module.
TEST_F(InstallOnToken, TokenFailuresAreReportedAndStoreNothing)
{
    EVP_PKEY* key = MakeKey(Label("{k}"), std::string("Tavrin", 7));
    std::string text = ca_.Issue(key);
    // Each case says which call fails, with which return value, and how many calls of it pass
    // first (skip). It also says for how many calls the fault holds (times; -1 means without
    // limit). Then comes whether a certificate ends up stored, and what is recorded and shown.
    struct Case {
        const char* function;
        CK_RV rv;
        unsigned long skip;
        long times;
        bool stored;
        const char* message;  // the stored message; also shown when box is set
        bool box;
    } cases[] = {
        // One CKR_CANCEL, then the repeat stores it: counted as stored.
        {"C_CreateObject", CKR_CANCEL, 0, 1, true, nullptr, false},
        {"C_CreateObject", CKR_CANCEL, 0, -1, false,
         "Error::Method C_CreateObject returned CKR_CANCEL with error code [1]", true},
        {"C_CreateObject", CKR_DEVICE_MEMORY, 0, -1, false,
         "Error::Method C_CreateObject returned CKR_DEVICE_MEMORY with error code [49]", true},
        {"C_GetAttributeValue", CKR_ATTRIBUTE_SENSITIVE, 0, -1, false,
         "Error::Method C_GetAttributeValue returned CKR_ATTRIBUTE_SENSITIVE with error code [17]", true},
        {"C_GetAttributeValue", CKR_DEVICE_ERROR, 1, -1, false,
         "Error::Method C_GetAttributeValue returned CKR_DEVICE_ERROR with error code [48]", true},
        {"C_GetAttributeValue", CKR_DEVICE_ERROR, 2, -1, false,
         "Error::Method C_GetAttributeValue returned CKR_DEVICE_ERROR with error code [48]", true},
        {"C_FindObjectsFinal", CKR_OPERATION_NOT_INITIALIZED, 0, -1, false,
         "Error::Method C_FindObjectsFinal returned CKR_OPERATION_NOT_INITIALIZED with error code [145]", true},
        {"C_FindObjects", CKR_DEVICE_REMOVED, 0, -1, false,
         "Error::Failed to call C_FindObjects....CKR_DEVICE_REMOVED with error code [50]", false},
        {"C_FindObjectsInit", CKR_DEVICE_ERROR, 0, -1, false, nullptr, false},
    };
    // The inner scope destroys the slot and the Fault, which unsets the FAULTP11_* variables,
    // before the token is read. The check through the test's own session then runs without faults.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.function) + " " + std::to_string(c.rv) + " skip " + std::to_string(c.skip));
        {
            // The Fault is set only after Ready. Loading, opening the session and logging in
            // happen before any fault is in place.
            PKCS11Slot slot = Ready(FAULTP11_MODULE);
            // LastTokenError is cleared so that a message left by an earlier case cannot satisfy
            // this one.
            LastTokenError.clear();
            ui_.Clear();
            Fault fault(c.function, c.rv, c.skip, c.times);
            EXPECT_EQ(slot.createCertificateObjectX509(text), c.stored);
            // A null message means the stored error is not checked. The C_FindObjectsInit case is
            // checked through the log after the loop instead.
            if (c.message) {
                EXPECT_EQ(LastTokenError, c.message);
            }
            std::vector<ScriptedUi::Message> boxes;
            // When a box is expected it carries exactly the stored message with the error icon.
            // Otherwise the UI must have shown nothing.
            if (c.box)
                boxes.push_back({c.message, MessageIcon::Error});
            EXPECT_EQ(ui_.Messages(), boxes);
        }
        auto certificates = Certificates();
        EXPECT_EQ(certificates.size(), c.stored ? 1u : 0u);
        if (c.stored) {  // leave the token without it for the next case
            // The one certificate object is found and destroyed through the test's own session.
            // Every case then starts from a token that holds only the key pair.
            auto session = token_.OpenSession();
            CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
            CK_ATTRIBUTE find{CKA_CLASS, &cls, sizeof cls};
            CK_OBJECT_HANDLE h;
            CK_ULONG n = 0;
            session->f()->C_FindObjectsInit(session->handle(), &find, 1);
            session->f()->C_FindObjects(session->handle(), &h, 1, &n);
            session->f()->C_FindObjectsFinal(session->handle());
            ASSERT_EQ(n, 1u);
            session->f()->C_DestroyObject(session->handle(), h);
        }
    }
    // The log is not cleared between cases. This one check after the loop covers the
    // C_FindObjectsInit failure, which leaves no stored message and no box.
    EXPECT_NE(LogText().find(" Failed to call C_FindObjectsInit...."), std::string::npos);
    EVP_PKEY_free(key);
}
