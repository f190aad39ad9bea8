#pragma once
// Checks the secure codes that the client sends with every call.
//
// A code is CodeLength digits. The application ID's characters stand at the
// positions listed in the code's last n characters (n = length of the ID
// text), one distinct digit 1..LargestPosition per character, in the order of
// the ID's characters; every other character is a filler digit.
#include <string_view>

namespace sim {

inline constexpr int LargestPosition = 9;
inline constexpr int CodeLength = 20;

enum class CodeCheck {
    Ok,
    WrongLength,      // not CodeLength characters, or an ID the scheme cannot carry
    NotDigits,        // a character other than 0-9
    BadPositions,     // a position outside 1..LargestPosition, or repeated
    WrongId,          // decodes to another ID
};

CodeCheck CheckSecureCode(std::string_view code, std::string_view applicationId);

const char* Describe(CodeCheck result);

}  // namespace sim
