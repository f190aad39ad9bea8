#pragma once
// Reads a certificate just stored on the token back before the download is
// confirmed: once confirmed, the authority counts the certificate as
// delivered, so it must really be on the token, beside the key it was issued
// for.
#include "base/Pkcs11Api.h"

#include <optional>
#include <string>
#include <vector>

struct StoredCertificate {
    CK_OBJECT_HANDLE certificate = CK_INVALID_HANDLE;
    CK_OBJECT_HANDLE publicKey = CK_INVALID_HANDLE;   // of the key pair just made
    CK_OBJECT_HANDLE privateKey = CK_INVALID_HANDLE;  // of the key pair just made
};

struct CertificateCheckProblem {
    // The token did not answer a read (the certificate may be right); else
    // what it answered is wrong.
    bool unreadable = false;
    std::string detail;  // for the log
};

// Nothing when the certificate object holds exactly the issued DER, its
// public key is the token's public key (modulus and exponent as numbers),
// and certificate, private key and public key carry the same CKA_ID and
// CKA_LABEL. Otherwise what was found wrong, or which read failed.
std::optional<CertificateCheckProblem> CheckStoredCertificate(CK_FUNCTION_LIST* f, CK_SESSION_HANDLE session,
                                                              const StoredCertificate& stored,
                                                              const std::vector<unsigned char>& issuedDer);

// Tells the subscriber that the stored certificate could not be confirmed
// (through the UI port), as a mismatch or as a read that failed, and logs why.
void ReportUnverifiedCertificate(const CertificateCheckProblem& problem);
