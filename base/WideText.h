#pragma once
// Conversions between wide texts (provider names, paths, the token password)
// and narrow ones. Narrow texts of this program are UTF-8.
#include <string>

#include "base/Utf8Text.h"

// Cuts every character to its low 8 bits (16-bit unit semantics: a character
// above U+FFFF is first cut to 16 bits).
std::string NarrowLowByte(const std::wstring& text);

// Widens every byte by sign extension to 16 bits (a byte of 0x80 or above
// becomes U+FF80..U+FFFF).
std::wstring WidenSignExtended(const std::string& text);

