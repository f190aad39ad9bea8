#pragma once
// UTF-8 and wide texts (UTF-32 on Linux). Narrow texts of this program are
// UTF-8; wide ones hold provider names, paths and what was typed in the window.
#include <string>

std::wstring Utf8ToWide(const std::string& text);  // malformed input becomes U+FFFD
std::string WideToUtf8(const std::wstring& text);  // a surrogate or a value beyond U+10FFFF becomes U+FFFD
