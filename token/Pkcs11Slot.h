#pragma once
// One slot of the current module, with the operations on its token.
#include "base/Pkcs11Api.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "certreq/Csr.h"
#include "certreq/RequestSigning.h"

// Thrown for misuse: "NO TOKEN PRESENT" or "NO SESSION OPEN".
class TokenMisuse : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PKCS11Slot {
public:
    CK_SLOT_ID SlotId = 0;
    std::string Description;   // slotDescription, right-trimmed
    std::string Manufacturer;  // manufacturerID, right-trimmed
    bool TokenPresent = false;
    bool RemovableDevice = false;
    bool HardwareSlot = false;
    CK_SESSION_HANDLE SessionHandle = 0;  // 0: no session yet

    // Reads the token's model and serial number into TokenModel and
    // TokenSerialNumber. Throws TokenMisuse when the slot holds no token.
    // False when the module does not answer: both are then empty, so that a
    // request never names a token queried earlier.
    bool QueryToken();
    // The token's information as it is now (its flags tell the state of the
    // user PIN); nothing when the slot has no token or the module refuses.
    std::optional<CK_TOKEN_INFO> ReadTokenInfo() const;
    // Opens a read-write session. False when one is already open (the handle
    // is kept after CloseSession) or the module refuses.
    bool OpenSession();
    // User login with the PIN's bytes. Throws TokenMisuse without a token or
    // a session. The module's answer goes to *result when given.
    bool Login(std::string_view pin, CK_RV* result = nullptr);
    // Closes the session; the handle is kept.
    void CloseSession();

    // Key pair, request (signed the given way), download, installation and
    // confirmation; true only when the certificate was stored on the token
    // (token/KeyGeneration.cpp). A key pair made for a request that was not
    // sent is removed again.
    bool GenerateKeyPair(Sha256RsaSigning signing);
    // The RSA public key of the pair, read back from the token; null on failure.
    EvpPkeyPtr checkCommonPublicKeyAttributes(CK_OBJECT_HANDLE publicKey, CK_OBJECT_HANDLE privateKey);
    // Stores the certificate (Base64 of DER, no PEM lines) beside its private
    // key, found by modulus (token/CertificateInstall.cpp). The new object's
    // handle goes to *created when given.
    bool createCertificateObjectX509(const std::optional<std::string>& certificateText,
                                     CK_OBJECT_HANDLE* created = nullptr);
};

using SlotList = std::vector<PKCS11Slot>;
