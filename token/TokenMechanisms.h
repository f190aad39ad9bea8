#pragma once
// What a token's mechanism list says about the enrolment's two needs: an RSA
// key pair of 2048 bits made on the token, and an RSA signature over SHA-256
// made by the token. Read before any key is made, so that a token lacking
// either gets no key; the token check shows the same verdict.
#include "base/Pkcs11Api.h"

#include <optional>
#include <string>

#include "certreq/RequestSigning.h"

inline constexpr CK_ULONG EnrolmentKeyBits = 2048;

struct MechanismOffer {
    bool listed = false;  // in C_GetMechanismList
    std::optional<CK_RV> infoRv;  // C_GetMechanismInfo's answer when it failed
    CK_MECHANISM_INFO info{};     // valid when listed and infoRv is empty
};

struct TokenMechanisms {
    CK_RV listRv = CKR_OK;  // C_GetMechanismList
    MechanismOffer keyPairGeneration;  // CKM_RSA_PKCS_KEY_PAIR_GEN
    MechanismOffer sha256RsaPkcs;      // CKM_SHA256_RSA_PKCS
    MechanismOffer rsaPkcs;            // CKM_RSA_PKCS

    // CKF_GENERATE_KEY_PAIR with a size range that holds 2048 bits.
    bool CanGenerateKeyPair() const;
    Sha256RsaSigning Signing() const;
    // What the enrolment needs and the token lacks, in plain words for the
    // subscriber and the log; empty when the token can be used.
    std::string Lacking() const;
    // "512 to 4096 bits", or "sizes not stated".
    std::string KeySizeRange() const;
};

// Asks the module for the slot's mechanisms. A module that cannot list them
// leaves every offer unlisted, with the failure in listRv.
TokenMechanisms ReadTokenMechanisms(CK_FUNCTION_LIST* functions, CK_SLOT_ID slot);
