#pragma once
// UTF-8 and wide texts (UTF-32 on Linux, UTF-16 on Windows). Narrow texts of this program are
// UTF-8; wide ones hold provider names, paths and what was typed in the window.
#include <string>

// Writes the UTF-8 form of the code point c through put(char), byte by byte,
// so that a caller keeping a secret can write it straight into the secret's
// own buffer. A surrogate or a value beyond U+10FFFF is written as U+FFFD.
template <typename Put>
void EncodeUtf8(char32_t c, Put&& put)
{
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
    if (c < 0x80) {
        put(static_cast<char>(c));
    } else if (c < 0x800) {
        put(static_cast<char>(0xC0 | (c >> 6)));
        put(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        put(static_cast<char>(0xE0 | (c >> 12)));
        put(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        put(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        put(static_cast<char>(0xF0 | (c >> 18)));
        put(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        put(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        put(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::wstring Utf8ToWide(const std::string& text);  // malformed input becomes U+FFFD
std::string WideToUtf8(const std::wstring& text);  // a lone surrogate or a value beyond U+10FFFF becomes U+FFFD
