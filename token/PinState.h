#pragma once
// What a token's flags say about its user PIN, read before the token
// password is tried and again after the token refused it. A wrong try on a
// token that is close to locking its PIN costs the subscriber the token, so
// the subscriber is told before, and after a refusal learns what is left.
#include "base/Pkcs11Api.h"

#include "token/Pkcs11Slot.h"

enum class PinVerdict {
    Try,        // log in with the password
    Declined,   // the subscriber chose not to risk a try
    Locked,     // the PIN is locked; the subscriber has been told
    NoUserPin,  // the token has no user PIN yet; nothing shown so far
};

// What the window says when the subscriber declined the question below: the
// password was not tried, so nothing says it was wrong.
inline constexpr const char* TokenPasswordNotTriedMessage =
    "The token password was not tried. Enter it again when you are ready.";

// Looks at the token's flags before the login. A locked PIN is reported at
// once; a PIN on its final try or with its count low asks the subscriber
// (default No). A token that does not answer is tried as usual. Records in
// TokenPasswordDeclined whether the subscriber declined.
PinVerdict CheckPinBeforeLogin(const PKCS11Slot& slot);

// Shown when no token could be tried because none has a user PIN yet. A
// blank token beside the subscriber's own (software tokens show an empty slot)
// is passed over without a word.
void ReportNoUserPin();

// After the token refused the password: reads the flags again and, when the
// token tells, says that one try is left or that the PIN is now locked.
// True when the PIN is locked: no other password can help, so the window must
// not ask for a valid one after this message.
bool ReportRefusedPin(const PKCS11Slot& slot, CK_RV loginResult);
