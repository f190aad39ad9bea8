#pragma once
// The value of a Proxy-Authorization header for basic authorisation:
// "Basic " and the Base64 of "user:password". It carries the proxy password
// (Base64 hides nothing), so it lives in a secret text, and so does every
// step of its making.
#include <string_view>

#include "session/SecretText.h"

SecretText BasicProxyAuthorization(std::string_view user, const SecretText& password);
