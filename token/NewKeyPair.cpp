/*
 * Removes a key pair that was just made on the token, unless Keep was called first. The destructor
 * removes the pair only when neither Keep nor Remove has set settled_.
 */
#include "token/NewKeyPair.h"

#include <string>

#include "log/Log.h"
#include "token/CkrName.h"

NewKeyPair::NewKeyPair(CK_FUNCTION_LIST* functions, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE publicKey,
                       CK_OBJECT_HANDLE privateKey)
    : f_(functions), session_(session), publicKey_(publicKey), privateKey_(privateKey)
{
}

NewKeyPair::~NewKeyPair()
{
    if (settled_)
        return;
    // An exception from the module or the log must not leave a destructor.
    try {
        Remove();
    } catch (...) {
    }
}

bool NewKeyPair::Remove()
{
    // Set before the calls, so a pair whose removal failed is not tried again by the destructor.
    settled_ = true;
    // The private key first: should the second call fail, what is left
    // cannot sign anything.
    std::string failures;
    for (const auto& [handle, name] : {std::pair{privateKey_, "private"}, std::pair{publicKey_, "public"}}) {
        // A missing function list or entry counts as CKR_FUNCTION_NOT_SUPPORTED and is reported
        // like a refused call. The loop goes on to the public key either way.
        const CK_RV rv = f_ && f_->C_DestroyObject ? f_->C_DestroyObject(session_, handle) : CKR_FUNCTION_NOT_SUPPORTED;
        if (rv == CKR_OK)
            continue;
        failures += std::string(failures.empty() ? "" : ", ") + "C_DestroyObject on the " + name + " key returned " +
                    GetCKRName(rv);
        if (rv == CKR_SESSION_HANDLE_INVALID || rv == CKR_SESSION_CLOSED || rv == CKR_DEVICE_REMOVED ||
            rv == CKR_TOKEN_NOT_PRESENT)
            failures += " (the session with the token is gone)";
    }
    if (failures.empty()) {
        LogInfo("New key pair removed from the token: nothing was sent to the authority for it");
        return true;
    }
    LogErrorText("Unable to remove the new key pair from the token: " + failures + "\n");
    return false;
}
