#include "token/KeyGeneration.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/param_build.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "session/EnrolmentSession.h"
#include "session/UiPort.h"
#include "certreq/Base64.h"
#include "certreq/Csr.h"
#include "certreq/SubjectValueCheck.h"
#include "log/Log.h"
#include "certreq/CsrCheck.h"
#include "token/CertificateCheck.h"
#include "token/CkrName.h"
#include "token/DownloadSteps.h"
#include "token/KeyId.h"
#include "token/NewKeyPair.h"
#include "token/Pkcs11Manager.h"
#include "token/Pkcs11Module.h"
#include "token/PinState.h"
#include "token/TokenError.h"
#include "token/TokenMechanisms.h"
#include "base/WideText.h"

namespace {

std::shared_ptr<PKCS11Manager> g_driverManager;
int g_attempts = 0;
// The slot whose token TokenModel and TokenSerialNumber describe.
std::optional<CK_SLOT_ID> g_queriedSlot;
std::string g_abortMessage;

struct BnDeleter {
    void operator()(BIGNUM* b) const { BN_free(b); }
};
using BnPtr = std::unique_ptr<BIGNUM, BnDeleter>;
struct ParamBldDeleter {
    void operator()(OSSL_PARAM_BLD* b) const { OSSL_PARAM_BLD_free(b); }
};
struct ParamDeleter {
    void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
struct PkeyCtxDeleter {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};

// An RSA public key from big-endian modulus and exponent.
EvpPkeyPtr RsaPublicKey(const std::vector<unsigned char>& modulus, const std::vector<unsigned char>& exponent)
{
    BnPtr n(BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr));
    BnPtr e(BN_bin2bn(exponent.data(), static_cast<int>(exponent.size()), nullptr));
    std::unique_ptr<OSSL_PARAM_BLD, ParamBldDeleter> builder(OSSL_PARAM_BLD_new());
    if (!n || !e || BN_is_zero(n.get()) || BN_is_zero(e.get()) || !builder ||
        !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) ||
        !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, e.get()))
        return nullptr;
    std::unique_ptr<OSSL_PARAM, ParamDeleter> params(OSSL_PARAM_BLD_to_param(builder.get()));
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter> context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* key = nullptr;
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) <= 0 ||
        EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0)
        return nullptr;
    return EvpPkeyPtr(key);
}

// Overwrites the manager's copy of the token password.
void WipeSecret(std::wstring& secret)
{
    if (!secret.empty())
        OPENSSL_cleanse(secret.data(), secret.size() * sizeof(wchar_t));
    secret.clear();
}

// Wipes the manager's copy of the token password however the download ends:
// nothing reads it after the login. The caller owns (and wipes) the password.
struct ManagerPinWipe {
    ManagerPinWipe() = default;
    ~ManagerPinWipe()
    {
        if (g_driverManager)
            WipeSecret(g_driverManager->PIN);
    }
    ManagerPinWipe(const ManagerPinWipe&) = delete;
    ManagerPinWipe& operator=(const ManagerPinWipe&) = delete;
};

// The PIN as the token takes it: each character cut to its low byte, in a
// buffer that wipes itself.
SecretText NarrowPin(const WideSecretText& password)
{
    SecretText pin;
    pin.reserve(password.size());
    for (wchar_t c : password.view())
        pin.append(static_cast<char>(static_cast<std::uint32_t>(c) & 0xFF));
    return pin;
}

bool PlausibleLength(CK_ULONG length)
{
    return length != CK_UNAVAILABLE_INFORMATION && length > 0 && length <= 64 * 1024;
}

constexpr const char* TokenInfoUnreadable =
    "Unable to read the model and serial number of the token, which the certificate request must name. "
    "Connect the token, refresh the token list and try again.";

constexpr const char* NoSessionOpened =
    "Unable to open a session on the token. Connect the token, refresh the token list and try again.";

// Ways out after the key pair was made and before the request was sent; the
// end of each message says what became of the new key.
constexpr const char* UnsafeKey = "This token cannot keep the key safe: it would let the new private key be copied "
                                  "off the token.";
constexpr const char* RequestNotSigned = "The token could not sign the certificate request for the new key.";
constexpr const char* RequestNotValid = "The certificate request signed by the token is not valid.";
constexpr const char* KeyRemoved =
    " The new key has been removed from the token and nothing was sent to the authority.";
constexpr const char* KeyNotRemoved =
    " Nothing was sent to the authority. The new key could not be removed from the token (the token or its "
    "session is gone); it has no certificate and will not be used.";

constexpr const char* CertificateNotStored =
    "The certificate was issued for your new key but could not be stored on your token. The download has not "
    "been confirmed and is not complete. Keep the token as it is (the new key stays on it) and contact customer "
    "care.";

void Abort(std::string_view logLine, std::string message)
{
    LogErrorText(logLine);
    g_abortMessage = std::move(message);
}

// Removes the new key pair, then stops with the message and how the removal went.
void StopBeforeSending(NewKeyPair& keys, std::string_view logLine, const std::string& message,
                       const std::string& advice)
{
    LogErrorText(logLine);
    const bool removed = keys.Remove();
    g_abortMessage = message + (removed ? KeyRemoved : KeyNotRemoved) + " " + advice;
}

constexpr const char* TryAgain = "Connect the token, refresh the token list and try again.";

// Nothing when the token reports the private key sensitive and not
// extractable; otherwise why it does not, for the log. A key whose flags
// cannot be read is not trusted either.
std::optional<std::string> UnsafeKeyProblem(CK_FUNCTION_LIST* f, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key)
{
    CK_BBOOL sensitive = CK_FALSE, extractable = CK_TRUE;
    CK_ATTRIBUTE flags[] = {{CKA_SENSITIVE, &sensitive, sizeof sensitive},
                            {CKA_EXTRACTABLE, &extractable, sizeof extractable}};
    const CK_RV rv = f->C_GetAttributeValue(session, key, flags, 2);
    if (rv != CKR_OK)
        return "CKA_SENSITIVE and CKA_EXTRACTABLE of the private key cannot be read: C_GetAttributeValue returned " +
               GetCKRName(rv);
    if (flags[0].ulValueLen != sizeof sensitive || flags[1].ulValueLen != sizeof extractable)
        return std::string("the token does not state CKA_SENSITIVE and CKA_EXTRACTABLE of the private key");
    if (sensitive == CK_FALSE)
        return std::string("the token reports the private key not sensitive (CKA_SENSITIVE false)");
    if (extractable != CK_FALSE)
        return std::string("the token reports the private key extractable (CKA_EXTRACTABLE true)");
    return std::nullopt;
}

}  // namespace

const char* const KeyKeptAfterRequestNote =
    "Your request reached the authority, so the new key stays on your token (a certificate may have been issued "
    "for it). Contact customer care before you try again.";

const std::string& KeyGenerationAbortMessage()
{
    return g_abortMessage;
}

bool RunKeyGeneration(SlotList& slots, const WideSecretText& password)
{
    g_abortMessage.clear();
    Session().RequestSent = false;
    Session().TokenPinLocked = false;
    ManagerPinWipe wipeAtEnd;
    try {
        g_driverManager = PKCS11Manager::Create(Session().ModulePath);
    } catch (...) {
        g_driverManager.reset();
    }
    if (!g_driverManager) {
        // Without a loaded module there are no slots to ask.
        Abort("Unable to connect to the PKCS11 library, aborting ...\n",
              "Unable to load the token library of the selected provider. Connect the token, refresh the token "
              "list and try again.");
        return false;
    }
    try {
        PKCS11Manager::QuerySlots(slots);
    } catch (...) {
        Abort("Unable to list the available slots, aborting ...\n",
              "Unable to list the token slots of the selected provider. Connect the token, refresh the token "
              "list and try again.");
        return false;
    }
    if (slots.empty()) {
        Ui().ShowMessage("You must have at least one slot available with a token present.\n ", MessageIcon::Error);
        LogError("You must have at least one slot available with a token present.\n");
        return false;
    }
    for (PKCS11Slot& slot : slots) {
        try {
            g_queriedSlot.reset();
            // A token that does not tell its model and serial number cannot
            // be named in the request.
            if (!slot.QueryToken()) {
                Abort("Unable to read the token information, aborting ...\n", TokenInfoUnreadable);
                continue;
            }
            g_queriedSlot = slot.SlotId;
            g_abortMessage.clear();
        } catch (...) {
            LogError("Unhandled exception during processing ...\n");
            continue;
        }
        for (g_attempts = 0; g_attempts < 1;) {
            ++g_attempts;
            try {
                return ProcessSlots(slots, password);
            } catch (...) {
                LogError("Unhandled exception during processing ...\n");
                break;
            }
        }
    }
    return false;
}

bool ProcessSlots(SlotList& slots, const WideSecretText& password)
{
    bool result = false;
    // Tokens without a user PIN are reported only when no other token was
    // there to take the password: software tokens list an empty slot too.
    bool tokenWithoutPin = false, tokenWithPin = false;
    bool anySession = false;
    for (PKCS11Slot& slot : slots) {
        if (!slot.OpenSession())
            continue;
        anySession = true;
        try {
            const PinVerdict verdict = CheckPinBeforeLogin(slot);
            tokenWithoutPin = tokenWithoutPin || verdict == PinVerdict::NoUserPin;
            tokenWithPin = tokenWithPin || verdict != PinVerdict::NoUserPin;
            if (verdict == PinVerdict::Declined) {
                // As after a refused password: the subscriber may check it and try again.
                Session().TokenLoginOk = false;
                result = false;
            }
            if (verdict != PinVerdict::Try) {
                slot.CloseSession();
                continue;
            }
            LogInfo(" - Login ...");
            if (g_driverManager)
                g_driverManager->PIN.assign(password.view());
            CK_RV loginResult = CKR_OK;
            const bool loggedIn = slot.Login(NarrowPin(password).view(), &loginResult);
            Session().TokenLoginOk = loggedIn;
            result = loggedIn;
            if (!loggedIn) {
                if (ReportRefusedPin(slot, loginResult))
                    Session().TokenPinLocked = true;
                slot.CloseSession();
                continue;
            }
            if (g_queriedSlot != slot.SlotId) {
                // The key is made on a later slot than the one queried (the
                // tokens before it refused the password): the request must
                // name this token, or none, never the other one.
                g_queriedSlot.reset();
                if (!slot.QueryToken()) {
                    Abort("Unable to read the token information, aborting ...\n", TokenInfoUnreadable);
                    slot.CloseSession();
                    return false;
                }
                g_queriedSlot = slot.SlotId;
            }
            // A subject value the request cannot carry stops the download
            // before the token makes a key for it.
            if (const auto problem = SubjectValueProblem(CsrSubjectEntries({TokenSerialNumber, TokenModel}))) {
                Abort("The request subject holds a value its string type cannot carry, aborting ...\n",
                      problem->c_str());
                slot.CloseSession();
                return false;
            }
            // A token that cannot make the key or sign the request gets no key.
            const TokenMechanisms mechanisms = ReadTokenMechanisms(SlotFunctionList(), slot.SlotId);
            if (const std::string lacking = mechanisms.Lacking(); !lacking.empty()) {
                Abort("The token lacks what a signing certificate needs: " + lacking + ", aborting ...\n",
                      "This token cannot be used for a signing certificate: " + lacking +
                          ". No key was made on it and nothing was sent to the authority. Connect a token that "
                          "can, refresh the token list and try again.");
                slot.CloseSession();
                return false;
            }
            LogInfo(" -- Generate Key Pair -- ");
            result = slot.GenerateKeyPair(mechanisms.Signing());
            if (!result) {
                Session().KeyPairGenerated = false;
                slot.CloseSession();
                return false;
            }
            Session().KeyPairGenerated = true;
            LogInfo("GenerateKeyPair Success\n");
        } catch (...) {
            LogError("Token login failed\n");
            try {
                slot.CloseSession();
            } catch (...) {
            }
            Session().TokenLoginOk = false;
            return false;
        }
        slot.CloseSession();
        // The certificate is on this token and confirmed: another token of
        // the same module must not get a second key pair and request.
        return true;
    }
    // The token code shows nothing for a refused session; say so here, since
    // nothing was downloaded either.
    if (!anySession && !slots.empty())
        Abort("No session could be opened on any token, aborting ...\n", NoSessionOpened);
    if (tokenWithoutPin && !tokenWithPin)
        ReportNoUserPin();
    return result;
}

bool PKCS11Slot::GenerateKeyPair(Sha256RsaSigning signing)
{
    LogInfo("PKCS11Slot::GenerateKeyPair: Called\n");
    CK_FUNCTION_LIST* f = SlotFunctionList();
    if (!f)
        return false;
    KeyId id = MakeKeyId();
    std::string label = KeyLabel();
    CK_BBOOL yes = CK_TRUE, no = CK_FALSE;
    CK_ULONG modulusBits = 2048;
    CK_BYTE exponent[] = {0x01, 0x00, 0x01};
    CK_MECHANISM mechanism{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
    CK_ATTRIBUTE publicTemplate[] = {
        {CKA_ID, id.data(), id.size()},
        {CKA_LABEL, label.data(), static_cast<CK_ULONG>(label.size())},
        {CKA_TOKEN, &yes, 1},
        {CKA_ENCRYPT, &yes, 1},
        {CKA_VERIFY, &yes, 1},
        {CKA_MODULUS_BITS, &modulusBits, sizeof modulusBits},
        {CKA_PUBLIC_EXPONENT, exponent, sizeof exponent},
    };
    // The private key may never leave the token: asked for here, and read
    // back below whatever the token made of the request.
    CK_ATTRIBUTE privateTemplate[] = {
        {CKA_ID, id.data(), id.size()},
        {CKA_LABEL, label.data(), static_cast<CK_ULONG>(label.size())},
        {CKA_TOKEN, &yes, 1},
        {CKA_PRIVATE, &yes, 1},
        {CKA_SENSITIVE, &yes, 1},
        {CKA_DECRYPT, &yes, 1},
        {CKA_SIGN, &yes, 1},
        {CKA_EXTRACTABLE, &no, 1},
    };
    CK_OBJECT_HANDLE publicKey = CK_INVALID_HANDLE, privateKey = CK_INVALID_HANDLE;
    CK_RV rv = f->C_GenerateKeyPair(SessionHandle, &mechanism, publicTemplate, 7, privateTemplate, 8, &publicKey,
                                    &privateKey);
    if (rv == CKR_ATTRIBUTE_TYPE_INVALID || rv == CKR_TEMPLATE_INCONSISTENT) {
        // Tokens that do not take the attribute in a template decide it
        // themselves; the read-back tells what they decided.
        LogInfoText("C_GenerateKeyPair with CKA_EXTRACTABLE false in the private key template returned " +
                    GetCKRName(rv) + "; generating again without it");
        publicKey = privateKey = CK_INVALID_HANDLE;
        rv = f->C_GenerateKeyPair(SessionHandle, &mechanism, publicTemplate, 7, privateTemplate, 7, &publicKey,
                                  &privateKey);
    }
    if (rv != CKR_OK) {
        ReportTokenError("Error::Method C_GenerateKeyPair returned ", rv, StoreError::No, ErrorBox::Yes);
        return false;
    }
    // From here until the request is sent, every way out removes the pair.
    NewKeyPair keys(f, SessionHandle, publicKey, privateKey);

    if (const std::optional<std::string> unsafe = UnsafeKeyProblem(f, SessionHandle, privateKey)) {
        StopBeforeSending(keys, "The new private key is not kept safe by the token: " + *unsafe + ", aborting ...\n",
                          UnsafeKey, "Use another token, refresh the token list and try again.");
        return false;
    }

    EvpPkeyPtr tokenKey = checkCommonPublicKeyAttributes(publicKey, privateKey);
    if (!tokenKey) {
        keys.Remove();  // the read's own error box has told the subscriber
        return false;
    }

    {
        // The builder takes a reference of its own; the check below needs the key too.
        EVP_PKEY_up_ref(tokenKey.get());
        EvpPkeyPtr forRequest(tokenKey.get());
        Session().CsrText.clear();
        if (signing == Sha256RsaSigning::ThroughRsaPkcs)
            LogInfo("The token has no CKM_SHA256_RSA_PKCS: the request is signed through CKM_RSA_PKCS");
        CsrBuilder builder;
        if (!builder.BuildRequest(f, SessionHandle, privateKey, std::move(forRequest),
                                  {TokenSerialNumber, TokenModel}, signing)) {
            if (const std::optional<FailedTokenCall>& failed = builder.FailedCall())
                LogErrorText(std::string(failed->function) + " returned " + GetCKRName(failed->rv) + "\n");
            StopBeforeSending(keys, "No signed certificate request, aborting ...\n", RequestNotSigned, TryAgain);
            return false;
        }
    }
    // Only a request that is what it claims goes to the authority.
    if (const std::optional<std::string> problem = SignedRequestProblem(Session().CsrText, tokenKey.get())) {
        StopBeforeSending(keys, "The certificate request does not pass its check: " + *problem + ", aborting ...\n",
                          RequestNotValid, TryAgain);
        return false;
    }

    // The authority may issue a certificate for the key from now on.
    keys.Keep();
    Session().RequestSent = true;
    std::optional<std::string> certificate = CurrentDownloadSteps().DownloadCertificate();
    if (Session().DownloadSucceeded && certificate) {
        LogInfo("Called createCertificateObjectX509....");
        StoredCertificate stored{CK_INVALID_HANDLE, publicKey, privateKey};
        if (!certificate->empty() && createCertificateObjectX509(certificate, &stored.certificate)) {
            // The confirmation tells the authority the certificate is in the
            // subscriber's hands: only for what the token really holds. On a
            // mismatch the objects stay, for customer care to look at.
            const std::optional<std::vector<unsigned char>> issued = Base64Decode(*certificate);
            const std::optional<CertificateCheckProblem> problem =
                CheckStoredCertificate(f, SessionHandle, stored, issued.value_or(std::vector<unsigned char>{}));
            if (problem) {
                ReportUnverifiedCertificate(*problem);
                return false;
            }
            LogInfo("Certificate read back from the token matches the download");
            CurrentDownloadSteps().DownloadConfirmation();
            return true;
        }
        Abort("The issued certificate was not stored on the token; the new key pair stays on it\n",
              CertificateNotStored);
    }
    return false;
}

EvpPkeyPtr PKCS11Slot::checkCommonPublicKeyAttributes(CK_OBJECT_HANDLE publicKey, CK_OBJECT_HANDLE privateKey)
{
    LogError("checkCommonPublicKeyAttributes function called .. \n");
    CK_FUNCTION_LIST* f = SlotFunctionList();
    if (!f)
        return nullptr;
    CK_ATTRIBUTE attributes[] = {{CKA_PUBLIC_EXPONENT, nullptr, 0}, {CKA_MODULUS, nullptr, 0}};
    const char* prefix = "Error::Method C_GetAttributeValue returned ";

    CK_RV rv = f->C_GetAttributeValue(SessionHandle, publicKey, attributes, 2);
    if (rv != CKR_OK) {
        ReportTokenError(prefix, rv, StoreError::Yes, ErrorBox::Yes);
        return nullptr;
    }
    if (!PlausibleLength(attributes[0].ulValueLen)) {
        LogError("Failed to allocate memory of public exponent..\n");
        return nullptr;
    }
    if (!PlausibleLength(attributes[1].ulValueLen)) {
        LogError("Failed to allocate memory of public modulus..\n");
        return nullptr;
    }
    std::vector<unsigned char> exponent(attributes[0].ulValueLen);
    std::vector<unsigned char> modulus(attributes[1].ulValueLen);
    attributes[0].pValue = exponent.data();
    attributes[1].pValue = modulus.data();

    rv = f->C_GetAttributeValue(SessionHandle, publicKey, attributes, 2);
    if (rv == CKR_OK) {
        // The private key's copy of the public values; it is what the request carries.
        attributes[0].ulValueLen = exponent.size();
        attributes[1].ulValueLen = modulus.size();
        rv = f->C_GetAttributeValue(SessionHandle, privateKey, attributes, 2);
    }
    if (rv != CKR_OK) {
        ReportTokenError(prefix, rv, StoreError::Yes, ErrorBox::Yes);
        return nullptr;
    }
    if (attributes[0].ulValueLen > exponent.size() || attributes[1].ulValueLen > modulus.size())
        return nullptr;
    exponent.resize(attributes[0].ulValueLen);
    modulus.resize(attributes[1].ulValueLen);

    std::vector<unsigned char> exponentCheck(exponent.size());
    std::vector<unsigned char> modulusCheck(modulus.size());
    CK_ATTRIBUTE check[] = {{CKA_PUBLIC_EXPONENT, exponentCheck.data(), static_cast<CK_ULONG>(exponentCheck.size())},
                            {CKA_MODULUS, modulusCheck.data(), static_cast<CK_ULONG>(modulusCheck.size())}};
    rv = f->C_GetAttributeValue(SessionHandle, privateKey, check, 2);
    if (rv != CKR_OK) {
        ReportTokenError("Error::Method C_GetAttributeValue returned[300] ", rv, StoreError::Yes, ErrorBox::Yes);
        return nullptr;
    }

    LogError("RSA_generate_key function called.. \n");
    EvpPkeyPtr key = RsaPublicKey(modulus, exponent);
    if (!key) {
        LogError("RSA_generate_key function called failed.. \n");
        return nullptr;
    }
    return key;
}
