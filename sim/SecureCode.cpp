/*
 * Checks a secure code against an application ID. The code's last n digits, n being the ID's
 * length, name positions within the code. Each position is used once, and the code digit at the
 * i-th named position must equal the ID's i-th digit.
 */
#include "sim/SecureCode.h"

#include <bitset>

namespace sim {

CodeCheck CheckSecureCode(std::string_view code, std::string_view applicationId)
{
    const size_t n = applicationId.size();
    if (n == 0 || n > LargestPosition || code.size() != CodeLength)
        return CodeCheck::WrongLength;
    for (char c : code)
        if (c < '0' || c > '9')
            return CodeCheck::NotDigits;

    const std::string_view positions = code.substr(code.size() - n);
    std::bitset<LargestPosition + 1> seen;
    for (size_t i = 0; i < n; ++i) {
        // Positions index code directly, counting from 1, so index 0 is never compared.
        const int p = positions[i] - '0';
        if (p < 1 || p > LargestPosition || seen[p])
            return CodeCheck::BadPositions;
        seen[p] = true;
        if (code[p] != applicationId[i])
            return CodeCheck::WrongId;
    }
    return CodeCheck::Ok;
}

const char* Describe(CodeCheck result)
{
    switch (result) {
    case CodeCheck::Ok: return "ok";
    case CodeCheck::WrongLength: return "wrong length";
    case CodeCheck::NotDigits: return "not digits";
    case CodeCheck::BadPositions: return "bad positions";
    case CodeCheck::WrongId: return "wrong application ID";
    }
    // This is reached only for a value outside the enumerators.
    return "unknown";
}

}  // namespace sim
