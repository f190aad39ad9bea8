#pragma once
// How the token signs the certification request with RSA over SHA-256. The
// token's mechanism list decides (token/TokenMechanisms.h); the request
// builder follows.
enum class Sha256RsaSigning {
    OnToken,         // CKM_SHA256_RSA_PKCS: the token hashes and signs
    ThroughRsaPkcs,  // CKM_RSA_PKCS over a DigestInfo the program builds
    No,
};
