#pragma once
// Base64 with the standard alphabet and '=' padding.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

std::string Base64Encode(const unsigned char* data, std::size_t size);

// The encoding cut into lines of lineLength characters, each line (the last,
// shorter one included) followed by "\n"; no empty line at the end.
std::string Base64EncodeLines(const unsigned char* data, std::size_t size, std::size_t lineLength = 64);

// Decodes text, skipping blanks, tabs, line breaks, vertical tabs and form
// feeds anywhere. Anything else outside the alphabet, a length that is not a
// multiple of four, or padding other than one or two '=' at the very end
// makes the whole input invalid: the result is then nothing.
std::optional<std::vector<unsigned char>> Base64Decode(std::string_view text);
