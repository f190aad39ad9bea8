#pragma once
// A SoftHSM2 token of the test's own: a private softhsm2.conf and token
// directory below the working directory, SOFTHSM2_CONF pointing at it while
// the fixture lives, and an initialised token with a label, user PIN and SO
// PIN. It can also write a provider registry directory (the format that
// platform/ProviderRegistry.h reads) whose providers' modules are SoftHSM2,
// and inspect the token afterwards through its own PKCS#11 session.
//
// SoftHSM2 reads SOFTHSM2_CONF in C_Initialize: code under test that calls
// C_Finalize + C_Initialize (PKCS11Manager::Create does) sees this token.
#include "base/Pkcs11Api.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"
#include "tests/support/TokenReading.h"

class SoftHsmToken {
public:
    explicit SoftHsmToken(std::string label = "Quillet Test", std::string userPin = "123456",
                          std::string soPin = "12345678");
    ~SoftHsmToken();
    SoftHsmToken(const SoftHsmToken&) = delete;
    SoftHsmToken& operator=(const SoftHsmToken&) = delete;

    // Initialises one more token (in the next free slot) of the same configuration.
    void AddToken(const std::string& label, const std::string& userPin, const std::string& soPin);

    static std::string ModulePath() { return SOFTHSM2_MODULE; }
    const std::string& label() const { return label_; }
    const std::string& userPin() const { return userPin_; }
    const std::string& soPin() const { return soPin_; }
    const std::filesystem::path& directory() const { return dir_.path(); }
    std::filesystem::path configPath() const { return dir_.path() / "softhsm2.conf"; }

    // Provider registry fixture. InstallModuleAs makes
    // <dir>/vendors/<vendorDir>/<moduleFileName> a link to SoftHSM2 and returns
    // that vendor directory (a provider whose image path lies in it finds
    // SoftHSM2 under the module file name). WriteProviderRegistry writes one
    // entry file per provider, in the given order, into a fresh directory and
    // returns it.
    struct Provider {
        std::string name;
        std::string imagePath;
    };
    std::filesystem::path InstallModuleAs(const std::string& vendorDir, const std::string& moduleFileName);
    std::filesystem::path WriteProviderRegistry(const std::vector<Provider>& providers);

    // An object on a token as the inspection reads it (attributes that cannot
    // be read stay empty).
    struct Object {
        CK_OBJECT_CLASS objectClass = ~CK_OBJECT_CLASS(0);
        std::vector<unsigned char> id;
        std::vector<unsigned char> label;
        std::vector<unsigned char> modulus;         // RSA keys
        std::vector<unsigned char> publicExponent;  // RSA keys
        CK_ULONG modulusBits = 0;                   // RSA public keys
        std::vector<unsigned char> value;           // certificates: DER
        std::vector<unsigned char> subject, issuer, serialNumber;  // certificates
    };

    // A logged-in read-write session on the token with the given label (the
    // fixture's own by default). Opening it finalises and re-initialises
    // SoftHSM2 in this process, so sessions of the code under test end.
    class TokenSession {
    public:
        TokenSession(const std::string& tokenLabel, const std::string& userPin);
        ~TokenSession();
        TokenSession(const TokenSession&) = delete;
        TokenSession& operator=(const TokenSession&) = delete;
        CK_FUNCTION_LIST* f() const { return f_; }
        CK_SESSION_HANDLE handle() const { return session_; }
        CK_SLOT_ID slot() const { return slot_; }

        std::vector<Object> Objects() const;
        // An RSA key pair made on the token with the given CKA_ID and CKA_LABEL.
        void GenerateRsaKeyPair(const std::vector<unsigned char>& id, const std::string& label,
                                CK_ULONG bits = 2048, CK_OBJECT_HANDLE* publicKey = nullptr,
                                CK_OBJECT_HANDLE* privateKey = nullptr) const;

    private:
        CK_FUNCTION_LIST* f_ = nullptr;
        CK_SLOT_ID slot_ = 0;
        CK_SESSION_HANDLE session_ = CK_INVALID_HANDLE;
    };
    std::unique_ptr<TokenSession> OpenSession() const { return std::make_unique<TokenSession>(label_, userPin_); }
    std::vector<Object> Objects() const { return OpenSession()->Objects(); }

    // Finds a token's slot by label through an initialised function list.
    static bool FindSlot(CK_FUNCTION_LIST* f, const std::string& tokenLabel, CK_SLOT_ID& slot);

private:
    TempDir dir_{"softhsm"};
    std::string label_, userPin_, soPin_;
    bool hadConf_ = false;
    std::string oldConf_;
    int registries_ = 0;
};

// One object as the inspection reads it, whichever token holds it.
SoftHsmToken::Object ReadTokenObject(CK_FUNCTION_LIST* f, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object);

// The CK_FUNCTION_LIST of a PKCS#11 module loaded (and kept loaded) from path.
CK_FUNCTION_LIST* LoadPkcs11Module(const std::string& path);

