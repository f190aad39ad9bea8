/*
 * Turns the token's PIN flags into a verdict before the login and into a message after a refusal,
 * and shows each case to the subscriber through Ui(). CheckPinBeforeLogin either stops, asks or
 * lets the login go ahead, and records a decline in the session. ReportRefusedPin reads the flags
 * again after C_Login, because a wrong try changes them. Both read through the slot's
 * ReadTokenInfo, so a token that does not answer gives Try before the login and no extra message
 * after it.
 */
#include "token/PinState.h"

#include <string>

#include "log/Log.h"
#include "session/EnrolmentSession.h"
#include "session/UiPort.h"
#include "token/Pkcs11Module.h"

namespace {

// "The token "<label>"", or "The token" when it has no label.
std::string TheToken(const CK_TOKEN_INFO& info)
{
    std::string label = TrimTokenText(info.label, sizeof info.label);
    return label.empty() ? std::string("The token") : "The token \"" + label + "\"";
}

std::string OnTheToken(const CK_TOKEN_INFO& info)
{
    std::string name = TheToken(info);
    // Lowercases the leading T of "The token" so that the phrase can stand mid-sentence, as in "on
    // the token".
    name[0] = 't';
    return "on " + name;
}

}  // namespace

PinVerdict CheckPinBeforeLogin(const PKCS11Slot& slot)
{
    // Reset on every check, so a decline from an earlier attempt does not carry over into this
    // one.
    Session().TokenPasswordDeclined = false;
    const std::optional<CK_TOKEN_INFO> info = slot.ReadTokenInfo();
    if (!info)
        return PinVerdict::Try;
    const CK_FLAGS flags = info->flags;
    // Checked first: a locked PIN ends the check with a message, whatever the other flags say.
    if (flags & CKF_USER_PIN_LOCKED) {
        LogInfo("Token user PIN is locked; login not attempted");
        Ui().ShowMessage(TheToken(*info) +
                             " has locked its password because a wrong password was typed too many times. "
                             "Quillet did not try the password you typed. Unlock the token with its maker's "
                             "tool, or ask your token supplier, then start Quillet again to download your "
                             "certificate.",
                         MessageIcon::Error);
        return PinVerdict::Locked;
    }
    if (!(flags & CKF_USER_PIN_INITIALIZED)) {
        LogInfo("Token user PIN is not initialised; login not attempted");
        return PinVerdict::NoUserPin;
    }
    std::string question;
    // When both flags are set, the final-try question is the one asked.
    if (flags & CKF_USER_PIN_FINAL_TRY) {
        LogInfo("Token user PIN is on its final try; asking before the login");
        question = TheToken(*info) +
                   " allows only one more try of its password. If the password you typed is wrong, the token "
                   "locks its password and cannot be used until it is unlocked.\n\nTry this password now?";
    } else if (flags & CKF_USER_PIN_COUNT_LOW) {
        LogInfo("Token user PIN count is low; asking before the login");
        question = "A wrong password has been typed " + OnTheToken(*info) +
                   " since it was last opened, and the token locks its password after too many wrong "
                   "tries.\n\nTry the password you typed now?";
    } else {
        return PinVerdict::Try;
    }
    // A No returns Declined without any C_Login, so the token's try count is left untouched.
    if (!Ui().AskYesNo(question)) {
        LogInfo("Login declined by the subscriber");
        Session().TokenPasswordDeclined = true;
        return PinVerdict::Declined;
    }
    LogInfo("Login accepted by the subscriber");
    return PinVerdict::Try;
}

void ReportNoUserPin()
{
    LogError("No token with a user PIN set; no login attempted\n");
    Ui().ShowMessage("The token has no token password (user PIN) set yet, so no key can be made on it. Set the "
                     "token password with the token maker's tool, then start Quillet again to download your "
                     "certificate.",
                     MessageIcon::Error);
}

bool ReportRefusedPin(const PKCS11Slot& slot, CK_RV loginResult)
{
    // Other failures are left to the caller's own reporting.
    if (loginResult != CKR_PIN_INCORRECT && loginResult != CKR_PIN_LOCKED)
        return false;
    const std::optional<CK_TOKEN_INFO> info = slot.ReadTokenInfo();
    // With no answer the flags read as 0, so only the CKR_PIN_LOCKED case below can still show a
    // message.
    const CK_FLAGS flags = info ? info->flags : 0;
    if (loginResult == CKR_PIN_LOCKED) {
        LogInfo("Token user PIN is locked");
        Ui().ShowMessage("The token has locked its password, so it did not check the password you typed. Unlock "
                         "the token with its maker's tool, or ask your token supplier, before you try again.",
                         MessageIcon::Error);
        return true;
    }
    if (flags & CKF_USER_PIN_LOCKED) {
        LogInfo("Token user PIN is now locked");
        Ui().ShowMessage("The token password is wrong, and the token has now locked its password. Unlock the "
                         "token with its maker's tool, or ask your token supplier, before you try again.",
                         MessageIcon::Error);
        return true;
    }
    // Only a warning: the PIN still accepts one try, so false lets the caller ask for the password
    // again.
    if (flags & CKF_USER_PIN_FINAL_TRY) {
        LogInfo("Token user PIN has one try left");
        Ui().ShowMessage("The token password is wrong. The token allows only one more try: if the next password "
                         "is wrong too, the token locks its password.",
                         MessageIcon::Warning);
    }
    return false;
}
