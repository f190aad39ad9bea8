#pragma once
// The token side of a signing-certificate download, run on the download
// worker thread: load the module at Session().ModulePath, find the slots with
// a token, log in, make the key pair, and from there build the request,
// download, install and confirm (PKCS11Slot::GenerateKeyPair).
#include <string>

#include "session/SecretText.h"
#include "token/Pkcs11Slot.h"

// True only when the certificate was stored on the token. Sets
// Session().TokenLoginOk and Session().KeyPairGenerated on the way and shows
// its own error boxes (through Ui()).
//
// When the module cannot be loaded, its slots cannot be listed, the token
// does not tell its model and serial number, lacks the mechanisms, cannot
// keep the key safe, or the request is not signed or not valid, or the
// issued certificate was not stored, it returns false and
// KeyGenerationAbortMessage() holds a text for the subscriber (the caller
// shows it with the error icon); otherwise that text is empty.
// Session().RequestSent tells whether the request went to the authority.
bool RunKeyGeneration(SlotList& slots, const WideSecretText& password);

// Logs in and generates on the listed slots; stops at the first slot whose
// certificate was stored. Before each login the token's PIN state is read: a
// locked PIN is not tried, a PIN near locking is tried only when the
// subscriber agrees.
bool ProcessSlots(SlotList& slots, const WideSecretText& password);

const std::string& KeyGenerationAbortMessage();

// Added to a failure told after the request reached the authority: the new
// key pair stays on the token then.
extern const char* const KeyKeptAfterRequestNote;
