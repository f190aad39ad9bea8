#include "dialogs/ProxyAuthorization.h"

#include <openssl/evp.h>

#include <algorithm>

namespace {

void Append(SecretText& to, std::string_view text)
{
    for (const char c : text)
        to.append(c);
}

}  // namespace

SecretText BasicProxyAuthorization(std::string_view user, const SecretText& password)
{
    SecretText credentials;
    credentials.reserve(user.size() + 1 + password.size());
    Append(credentials, user);
    credentials.append(':');
    Append(credentials, password.view());

    constexpr std::string_view scheme = "Basic ";
    SecretText header;
    header.reserve(scheme.size() + (credentials.size() + 2) / 3 * 4);
    Append(header, scheme);
    // Encoded 48 bytes (a multiple of three) at a time, so that only the last
    // piece is padded; the piece buffer is overwritten before it goes.
    unsigned char piece[65];
    const auto* bytes = reinterpret_cast<const unsigned char*>(credentials.c_str());
    for (std::size_t at = 0; at < credentials.size(); at += 48) {
        const int length = static_cast<int>(std::min<std::size_t>(48, credentials.size() - at));
        const int written = EVP_EncodeBlock(piece, bytes + at, length);
        Append(header, std::string_view(reinterpret_cast<const char*>(piece), static_cast<std::size_t>(written)));
    }
    WipeBytes(piece, sizeof piece);
    return header;
}
