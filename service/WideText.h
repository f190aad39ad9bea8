#pragma once
#include <string>

// UTF-8 of a wide text (UTF-32 on Linux). A value that is no Unicode
// character (a surrogate, beyond U+10FFFF) becomes '?'.
std::string WideToUtf8(const std::wstring& text);
