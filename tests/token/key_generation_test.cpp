// The token side of a signing download on SoftHSM2: key pair, request,
// installation and confirmation, with the service steps played by a local
// test CA (the road through the simulator is in token_road_test.cpp).
#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <cstring>

#include "session/EnrolmentSession.h"
#include "certreq/Base64.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/SoftHsmToken.h"
#include "tests/token/TestCertificates.h"
#include "tests/token/TokenTestKit.h"
#include "token/DownloadSteps.h"
#include "token/KeyGeneration.h"
#include "token/Pkcs11Module.h"
#include "token/TokenError.h"

using namespace tokentest;
using Bytes = std::vector<unsigned char>;

namespace {

class KeyGeneration : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearLog();
        ResetSession();
        Session().ModulePath = Wide(SoftHsmToken::ModulePath());
        Session().CsrFields.CommonName = "ASHA RAO";
        Session().CsrFields.CountryCode = "IN";
        // The service: a certificate for the request's key, or nothing.
        SetDownloadSteps({[this]() -> std::optional<std::string> {
                              ++downloads_;
                              std::string csr = std::exchange(Session().CsrText, std::string());
                              auto der = Base64Decode(csr);
                              lastRequest_ = der.value_or(Bytes{});
                              if (!serviceIssues_ || !der || der->empty())
                                  return std::nullopt;
                              const unsigned char* p = der->data();
                              X509_REQ* request = d2i_X509_REQ(nullptr, &p, static_cast<long>(der->size()));
                              EVP_PKEY* key = request ? X509_REQ_get_pubkey(request) : nullptr;
                              if (!key || X509_REQ_verify(request, key) != 1)
                                  return std::nullopt;
                              std::string certificate = ca_.Issue(key, "ASHA RAO");
                              EVP_PKEY_free(key);
                              X509_REQ_free(request);
                              Session().DownloadSucceeded = true;
                              return certificate;
                          },
                          [this] {
                              ++confirmations_;
                              return std::string("Success");
                          }});
    }
    void TearDown() override { SetDownloadSteps({}); }

    static std::vector<SoftHsmToken::Object> OfClass(const std::vector<SoftHsmToken::Object>& objects,
                                                     CK_OBJECT_CLASS cls)
    {
        std::vector<SoftHsmToken::Object> out;
        for (const auto& o : objects)
            if (o.objectClass == cls)
                out.push_back(o);
        return out;
    }

    testcert::TestCa ca_;
    ScriptedUi ui_;
    Bytes lastRequest_;  // DER of the last request the service received
    bool serviceIssues_ = true;
    int downloads_ = 0;
    int confirmations_ = 0;
};

}  // namespace

TEST_F(KeyGeneration, KeyPairAndCertificateLandOnTheTokenLinkedByIdAndLabel)
{
    SoftHsmToken token;
    SlotList slots;
    ASSERT_TRUE(RunKeyGeneration(slots, L"123456"));
    EXPECT_TRUE(Session().TokenLoginOk);
    EXPECT_TRUE(Session().KeyPairGenerated);
    EXPECT_EQ(confirmations_, 1);
    EXPECT_TRUE(KeyGenerationAbortMessage().empty());

    auto objects = token.Objects();
    auto publicKeys = OfClass(objects, CKO_PUBLIC_KEY);
    auto privateKeys = OfClass(objects, CKO_PRIVATE_KEY);
    auto certificates = OfClass(objects, CKO_CERTIFICATE);
    ASSERT_EQ(publicKeys.size(), 1u);
    ASSERT_EQ(privateKeys.size(), 1u);
    ASSERT_EQ(certificates.size(), 1u);
    const Bytes& id = privateKeys[0].id;
    ASSERT_EQ(id.size(), 39u);
    EXPECT_EQ(id.front(), '{');
    EXPECT_EQ(id[37], '}');
    EXPECT_EQ(id[38], 0);
    const Bytes label{'T', 'a', 'v', 'r', 'i', 'n', 0};
    for (const auto* o : {&publicKeys[0], &privateKeys[0], &certificates[0]}) {
        EXPECT_EQ(o->id, id);
        EXPECT_EQ(o->label, label);
    }
    EXPECT_EQ(publicKeys[0].modulusBits, 2048u);
    EXPECT_EQ(publicKeys[0].publicExponent, (Bytes{1, 0, 1}));
    EXPECT_EQ(testcert::CertificateModulus(certificates[0].value), privateKeys[0].modulus);

    // A second download makes a key of its own ID.
    SlotList again;
    ASSERT_TRUE(RunKeyGeneration(again, L"123456"));
    auto privateAfter = OfClass(token.Objects(), CKO_PRIVATE_KEY);
    ASSERT_EQ(privateAfter.size(), 2u);
    EXPECT_NE(privateAfter[0].id, privateAfter[1].id);
    EXPECT_EQ(LogText().find("123456"), std::string::npos);  // the PIN is never logged
    // Nor kept: the manager holds no password once the download has ended.
    auto manager = PKCS11Manager::Create(Session().ModulePath);
    ASSERT_TRUE(manager);
    EXPECT_TRUE(manager->PIN.empty());
}

TEST_F(KeyGeneration, WrongPasswordClosesTheSessionAndMakesNothing)
{
    SoftHsmToken token;
    Session().KeyPairGenerated = true;  // from an earlier attempt; untouched
    SlotList slots;
    EXPECT_FALSE(RunKeyGeneration(slots, L"999999"));
    EXPECT_FALSE(Session().TokenLoginOk);
    EXPECT_TRUE(Session().KeyPairGenerated);
    EXPECT_EQ(Occurrences(LogText(), "Error::Method C_Login returned CKR_PIN_INCORRECT with error code [160]"), 1);
    CK_SESSION_INFO info{};
    for (const auto& slot : slots) {
        if (slot.SessionHandle) {
            EXPECT_EQ(CurrentFunctionList()->C_GetSessionInfo(slot.SessionHandle, &info),
                      CKR_SESSION_HANDLE_INVALID);
        }
    }
    EXPECT_EQ(downloads_, 0);
    EXPECT_TRUE(token.Objects().empty());
}

TEST_F(KeyGeneration, PasswordCharactersAreCutToTheirLowByte)
{
    SoftHsmToken token("Quillet Test", "pin\xe9", "12345678");
    SlotList slots;
    EXPECT_TRUE(RunKeyGeneration(slots, L"pin\u01e9"));  // U+01E9 reaches the token as 0xE9
    EXPECT_TRUE(Session().TokenLoginOk);
}

TEST_F(KeyGeneration, NoModuleOrNoTokenEndsWithAClearFailure)
{
    SoftHsmToken token;
    {
        Session().ModulePath = L"/nonexistent/libvendor.so";
        SlotList slots;
        EXPECT_FALSE(RunKeyGeneration(slots, L"123456"));
        EXPECT_FALSE(KeyGenerationAbortMessage().empty());
        EXPECT_NE(LogText().find("Unable to connect to the PKCS11 library, aborting ...\n"), std::string::npos);
        EXPECT_TRUE(slots.empty());
    }
    {
        Session().ModulePath = Wide(FAULTP11_MODULE);
        Fault fault("C_GetSlotList", CKR_OK);  // a module that shows no token
        std::size_t logStart = LogText().size();
        SlotList slots;
        EXPECT_FALSE(RunKeyGeneration(slots, L"123456"));
        EXPECT_TRUE(KeyGenerationAbortMessage().empty());
        EXPECT_EQ(ui_.Messages(), (std::vector<ScriptedUi::Message>{
                                      {"You must have at least one slot available with a token present.\n ",
                                       MessageIcon::Error}}));
        EXPECT_EQ(LogText().find("Session Opened", logStart), std::string::npos);
    }
}

TEST_F(KeyGeneration, FailuresAfterTheKeyPairKeepTheKeysAndReportFalse)
{
    SoftHsmToken token;
    Session().ModulePath = Wide(FAULTP11_MODULE);
    const std::string read = "Error::Method C_GetAttributeValue returned ";
    struct Case {
        const char* function;  // nullptr: the service issues nothing
        CK_RV rv;
        unsigned long skip;
        std::string box;  // empty: no box
        int keyPairs;     // key pairs on the token afterwards (cumulative)
    } cases[] = {
        {nullptr, 0, 0, "", 1},
        {"C_GenerateKeyPair", CKR_DEVICE_MEMORY, 0,
         "Error::Method C_GenerateKeyPair returned CKR_DEVICE_MEMORY with error code [49]", 1},
        {"C_GetAttributeValue", CKR_DEVICE_ERROR, 0, read + "CKR_DEVICE_ERROR with error code [48]", 2},
        {"C_GetAttributeValue", CKR_DEVICE_ERROR, 1, read + "CKR_DEVICE_ERROR with error code [48]", 3},
        {"C_GetAttributeValue", CKR_DEVICE_ERROR, 2, read + "CKR_DEVICE_ERROR with error code [48]", 4},
        {"C_GetAttributeValue", CKR_DEVICE_ERROR, 3,
         "Error::Method C_GetAttributeValue returned[300] CKR_DEVICE_ERROR with error code [48]", 5},
        {"C_SignInit", CKR_KEY_FUNCTION_NOT_PERMITTED, 0, "", 6},  // no request, so no certificate
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function ? std::string(c.function) + " skip " + std::to_string(c.skip) : "no certificate");
        serviceIssues_ = c.function != nullptr;
        ui_.Clear();
        LastTokenError = "before";
        std::optional<Fault> fault;
        if (c.function)
            fault.emplace(c.function, c.rv, c.skip);
        SlotList slots;
        EXPECT_FALSE(RunKeyGeneration(slots, L"123456"));
        fault.reset();
        EXPECT_TRUE(Session().TokenLoginOk);
        EXPECT_FALSE(Session().KeyPairGenerated);
        std::vector<ScriptedUi::Message> boxes;
        if (!c.box.empty())
            boxes.push_back({c.box, MessageIcon::Error});
        EXPECT_EQ(ui_.Messages(), boxes);
        if (std::string(c.function ? c.function : "") == "C_GenerateKeyPair") {
            EXPECT_EQ(LastTokenError, "before");  // this failure is not stored
        }
        auto objects = token.Objects();
        EXPECT_EQ(OfClass(objects, CKO_PRIVATE_KEY).size(), static_cast<std::size_t>(c.keyPairs));
        EXPECT_TRUE(OfClass(objects, CKO_CERTIFICATE).empty());
    }
    EXPECT_NE(LogText().find("Invalid C_SignInit Identifier specified. aborting ...\n"), std::string::npos);
    EXPECT_EQ(confirmations_, 0);
}

TEST_F(KeyGeneration, ExceptionDuringGenerationEndsAsAFailedLogin)
{
    SoftHsmToken token;
    SetDownloadSteps({[]() -> std::optional<std::string> { throw std::runtime_error("transport broke"); }, {}});
    SlotList slots;
    EXPECT_FALSE(RunKeyGeneration(slots, L"123456"));
    EXPECT_FALSE(Session().TokenLoginOk);
    EXPECT_NE(LogText().find(",Token login failed\n"), std::string::npos);
    CK_SESSION_INFO info{};
    for (const auto& slot : slots) {
        if (slot.SessionHandle) {
            EXPECT_EQ(CurrentFunctionList()->C_GetSessionInfo(slot.SessionHandle, &info),
                      CKR_SESSION_HANDLE_INVALID);
        }
    }
}

TEST_F(KeyGeneration, WithTwoTokensOnlyTheFirstGetsAKeyAndCertificate)
{
    SoftHsmToken token("First", "123456", "12345678");
    token.AddToken("Second", "123456", "12345678");
    SlotList slots;
    ASSERT_TRUE(RunKeyGeneration(slots, L"123456"));
    EXPECT_EQ(downloads_, 1);
    EXPECT_EQ(confirmations_, 1);
    auto first = std::make_unique<SoftHsmToken::TokenSession>("First", "123456")->Objects();
    auto second = std::make_unique<SoftHsmToken::TokenSession>("Second", "123456")->Objects();
    EXPECT_EQ(first.size() + second.size(), 3u);  // one key pair and its certificate, on one token
    EXPECT_TRUE(first.empty() || second.empty());
}

TEST_F(KeyGeneration, RequestNamesTheTokenThatHoldsTheKey)
{
    SoftHsmToken token("First", "111111", "11111111");
    token.AddToken("Second", "222222", "22222222");
    // The password opens only the last token listed, so the slots before it
    // (the other token, the empty one) refuse the login.
    ASSERT_TRUE(PKCS11Manager::Create(Session().ModulePath));
    SlotList listed;
    ASSERT_EQ(PKCS11Manager::QuerySlots(listed), 3u);
    std::string label, serial;
    for (const auto& slot : listed) {
        CK_TOKEN_INFO info{};
        ASSERT_EQ(CurrentFunctionList()->C_GetTokenInfo(slot.SlotId, &info), CKR_OK);
        std::string l = TrimTokenText(info.label, sizeof info.label);
        if (l == "First" || l == "Second") {
            label = l;
            serial = TrimTokenText(info.serialNumber, sizeof info.serialNumber);
        }
    }
    ASSERT_FALSE(serial.empty());
    SlotList slots;
    ASSERT_TRUE(RunKeyGeneration(slots, label == "First" ? L"111111" : L"222222"));

    const unsigned char* p = lastRequest_.data();
    X509_REQ* request = d2i_X509_REQ(nullptr, &p, static_cast<long>(lastRequest_.size()));
    ASSERT_TRUE(request);
    X509_NAME* subject = X509_REQ_get_subject_name(request);
    ASN1_OBJECT* oid = OBJ_txt2obj("1.3.6.1.4.1.57301.4.2", 1);
    int at = X509_NAME_get_index_by_OBJ(subject, oid, -1);
    ASN1_OBJECT_free(oid);
    ASSERT_GE(at, 0);
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)), ASN1_STRING_length(value)),
              serial);
    X509_REQ_free(request);
}
