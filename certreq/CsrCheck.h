#pragma once
// The last look at a request before it goes to the authority: the text must
// decode to one DER PKCS#10 request, carry the public key of the key pair on
// the token, and bear a signature that this key verifies. Anything else is
// not sent.
#include <openssl/evp.h>

#include <optional>
#include <string>

// Nothing when csrText (Base64 of DER, in lines) is a signed request for
// tokenKey; otherwise what is wrong with it, for the log.
std::optional<std::string> SignedRequestProblem(const std::string& csrText, const EVP_PKEY* tokenKey);
