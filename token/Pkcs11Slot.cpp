/*
 * Wraps the per-slot token calls: reading token info, opening one read-write session, logging in
 * as the user and closing that session. Every call goes through SlotFunctionList(), the list that
 * QuerySlots recorded, and a null list is answered as CKR_CRYPTOKI_NOT_INITIALIZED. SessionHandle
 * 0 means that no session is open, so OpenSession must come before Login. QueryToken, OpenSession,
 * Login and CloseSession throw TokenMisuse when TokenPresent is false.
 */
#include "token/Pkcs11Slot.h"

#include "session/SecretText.h"
#include "log/Log.h"
#include "token/Pkcs11Module.h"
#include "token/TokenError.h"

bool PKCS11Slot::QueryToken()
{
    if (!TokenPresent) {
        LogError("PKCS11Slot::QueryToken: No token is present");
        throw TokenMisuse("NO TOKEN PRESENT");
    }
    // Whatever the module answers, the values of a token queried before
    // must not stay.
    TokenModel.clear();
    TokenSerialNumber.clear();
    CK_TOKEN_INFO info{};
    CK_FUNCTION_LIST* f = SlotFunctionList();
    const CK_RV rv = f ? f->C_GetTokenInfo(SlotId, &info) : CKR_CRYPTOKI_NOT_INITIALIZED;
    if (rv != CKR_OK) {
        ReportTokenError("Error::Method C_GetTokenInfo returned ", rv, StoreError::Yes, ErrorBox::No);
        return false;
    }
    // Both fields are fixed-width and blank-padded, so they are trimmed like the other token text.
    TokenModel = TrimTokenText(info.model, sizeof info.model);
    TokenSerialNumber = TrimTokenText(info.serialNumber, sizeof info.serialNumber);
    return true;
}

std::optional<CK_TOKEN_INFO> PKCS11Slot::ReadTokenInfo() const
{
    CK_TOKEN_INFO info{};
    CK_FUNCTION_LIST* f = SlotFunctionList();
    // Unlike QueryToken, a missing token or a failed call gives nothing, with no throw and no
    // report, so the PIN checks can read the flags quietly.
    if (!TokenPresent || !f || f->C_GetTokenInfo(SlotId, &info) != CKR_OK)
        return std::nullopt;
    return info;
}

bool PKCS11Slot::OpenSession()
{
    if (!TokenPresent) {
        LogError("PKCS11Slot::QueryToken: No token is present");
        throw TokenMisuse("NO TOKEN PRESENT");
    }
    // A second open would overwrite the first handle, so it is refused with false.
    if (SessionHandle != 0) {
        LogWarn("PKCS11Slot::QueryToken: Session is already open, ignoring");
        return false;
    }
    CK_SESSION_HANDLE session = 0;
    CK_FUNCTION_LIST* f = SlotFunctionList();
    CK_RV rv = f ? f->C_OpenSession(SlotId, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session)
                 : CKR_CRYPTOKI_NOT_INITIALIZED;
    if (rv == CKR_OK) {
        SessionHandle = session;
        LogInfo("PKCS11Slot::OpenSession: Session Opened ");
        return true;
    }
    ReportTokenError("Error::Method C_OpenSession returned ", rv, StoreError::Yes, ErrorBox::No);
    return false;
}

bool PKCS11Slot::Login(std::string_view pin, CK_RV* result)
{
    if (!TokenPresent) {
        LogError("PKCS11Slot::Login: No token is present");
        throw TokenMisuse("NO TOKEN PRESENT");
    }
    if (SessionHandle == 0) {
        LogWarn("PKCS11Slot::Login: Session must be opened first.");
        throw TokenMisuse("NO SESSION OPEN");
    }
    SecretText copy(pin);  // C_Login takes a non-const pointer; the copy wipes itself
    CK_FUNCTION_LIST* f = SlotFunctionList();
    CK_RV rv = f ? f->C_Login(SessionHandle, CKU_USER, reinterpret_cast<CK_UTF8CHAR*>(copy.data()), copy.size())
                 : CKR_CRYPTOKI_NOT_INITIALIZED;
    // The raw answer goes back to the caller so that it can pass it on to ReportRefusedPin, which
    // tells a wrong PIN from a locked one.
    if (result)
        *result = rv;
    if (rv == CKR_OK)
        return true;
    ReportTokenError("Error::Method C_Login returned ", rv, StoreError::Yes, ErrorBox::No);
    return false;
}

void PKCS11Slot::CloseSession()
{
    if (!TokenPresent) {
        LogError("PKCS11Slot::CloseSession: No token is present");
        throw TokenMisuse("NO TOKEN PRESENT");
    }
    if (SessionHandle != 0) {
        if (CK_FUNCTION_LIST* f = SlotFunctionList())
            f->C_CloseSession(SessionHandle);
    } else
        LogWarn("PKCS11Slot::CloseSession: Session must be opened first.");
}
