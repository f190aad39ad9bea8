/*
 * Byte-wise conversions that ignore encodings: narrowing keeps each character's low 8 bits, and
 * widening sign-extends each byte, so 0xE9 becomes U+FFE9 rather than U+00E9.
 */
#include "base/WideText.h"

#include <cstdint>

std::string NarrowLowByte(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text)
        out.push_back(static_cast<char>(static_cast<std::uint32_t>(c) & 0xFF));
    return out;
}

std::wstring WidenSignExtended(const std::string& text)
{
    std::wstring out;
    out.reserve(text.size());
    for (char c : text)
        out.push_back(static_cast<wchar_t>(static_cast<std::uint16_t>(static_cast<std::int16_t>(static_cast<signed char>(c)))));
    return out;
}
