#pragma once
// The key pair a download has just made on the token. Until the request has
// gone to the authority the pair is worth nothing without its certificate,
// so every way out before that removes it again; once the request was sent a
// certificate may have been issued for it, and it stays.
#include "base/Pkcs11Api.h"

class NewKeyPair {
public:
    NewKeyPair(CK_FUNCTION_LIST* functions, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE publicKey,
               CK_OBJECT_HANDLE privateKey);
    // Removes the pair unless it was kept or removed before (a way out that
    // did not say, an exception included).
    ~NewKeyPair();
    NewKeyPair(const NewKeyPair&) = delete;
    NewKeyPair& operator=(const NewKeyPair&) = delete;

    CK_OBJECT_HANDLE PublicKey() const { return publicKey_; }
    CK_OBJECT_HANDLE PrivateKey() const { return privateKey_; }

    // The request is about to go to the authority: the pair stays.
    void Keep() { settled_ = true; }
    // C_DestroyObject on both keys, logged either way. True when both are
    // gone from the token.
    bool Remove();

private:
    CK_FUNCTION_LIST* f_;
    CK_SESSION_HANDLE session_;
    CK_OBJECT_HANDLE publicKey_;
    CK_OBJECT_HANDLE privateKey_;
    bool settled_ = false;
};
