#pragma once
/* The floor of the token road: the same PKCS#11 calls on the same module,
 * in plain C, with the OpenSSL work the road needs (the request's DER, the
 * certificate's fields) and nothing else: no log, no checks beyond return
 * values and the read-back every road must make, no session state. */
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The service's part: the certificate (malloc'd DER) for a DER request;
 * 0 on success. */
typedef int (*raw_issue_fn)(void* context, const unsigned char* request, size_t requestSize,
                            unsigned char** certificate, size_t* certificateSize);

/* Loads the module, reads the first token's PIN state and logs in to it
 * with pin, makes a 2048-bit RSA key pair, has the token sign the request,
 * gets the certificate from issue, finds the private key by modulus, stores
 * the certificate beside it and reads it back (value, public key, CKA_ID and
 * CKA_LABEL of the three objects), as the road must before it confirms.
 * 0 on success, otherwise the name of the step that failed in *failed. */
int raw_token_road(const char* modulePath, const char* pin, raw_issue_fn issue, void* context,
                   const char** failed);

/* The floor of one provider's probe in a token list refresh: C_Finalize,
 * C_Initialize, C_GetSlotList (twice) and C_GetTokenInfo per slot with a
 * token. Returns the number of such slots, -1 when the module fails. */
long raw_probe_module(const char* modulePath);

#ifdef __cplusplus
}
#endif
