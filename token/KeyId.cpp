/*
 * Makes a key's CKA_ID as the braced lower-case text of a random version 4 GUID plus a NUL, from
 * OpenSSL random bytes, or std::random_device when those fail.
 */
#include "token/KeyId.h"

#include <openssl/rand.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>

KeyId MakeKeyId()
{
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        std::random_device device;  // the system's random source as a fallback
        for (auto& b : bytes)
            b = static_cast<unsigned char>(device());
    }
    // A version 4 GUID, as the system's GUID generator makes them.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    // Sets the variant bits to 10 at the top of byte 8; for example, 0xFF becomes 0xBF.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    // The first three groups read their bytes big-endian: bytes 12 34 56 78 give data1 0x12345678,
    // printed as 12345678.
    std::uint32_t data1 = (std::uint32_t(bytes[0]) << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3];
    unsigned data2 = (bytes[4] << 8) | bytes[5];
    unsigned data3 = (bytes[6] << 8) | bytes[7];
    char text[39];
    std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", data1, data2, data3,
                  bytes[8], bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    KeyId id{};
    // Copies the 38 characters without snprintf's NUL, then sets the NUL as byte 38 of the 39.
    std::memcpy(id.data(), text, 38);
    id[38] = 0;
    return id;
}

std::string KeyLabel()
{
    return std::string("Tavrin", 7);
}
