/*
 * Makes secure codes in three overridable steps. MakePositions picks distinct position digits,
 * MakeFiller makes CodeLength filler digits, and Combine writes the ID characters at those
 * positions and appends the list. Generate runs the steps in that order after refusing IDs over
 * nine characters. The login and the download confirmation each use a separate static instance,
 * created on its first call.
 */
#include "certreq/DynamicPassword.h"

#include <ctime>
#include <random>

#include "log/Log.h"

namespace {

// Positions name indices 1 to 9, and the list fills indices from CodeLength - n upward, which is
// at least 11 for n up to 9, so the two never overlap.
static_assert(DynamicPassword::CodeLength > 2 * DynamicPassword::MaxPositionDigit,
              "the position list must never cover a hidden character");

// A generator seeded with the time in whole seconds: within one second the
// same sequence starts again.
std::minstd_rand SeededByClock()
{
    return std::minstd_rand(static_cast<std::minstd_rand::result_type>(std::time(nullptr)));
}

wchar_t RandomDigit(std::minstd_rand& generator)
{
    // generator() % 9 lies in 0 to 8, so the result is '1' to '9'.
    return static_cast<wchar_t>(L'0' + generator() % DynamicPassword::MaxPositionDigit + 1);
}

void LogTooLong(std::size_t count)
{
    LogError("Secure code: an application ID of %zu characters cannot be encoded (at most 9)", count);
}

}  // namespace

std::wstring DynamicPassword::MakePositions(std::size_t count)
{
    if (count > static_cast<std::size_t>(MaxPositionDigit)) {
        LogTooLong(count);
        return {};
    }
    auto generator = SeededByClock();
    std::wstring positions;
    // Repeats draws until count distinct digits are found; with count at most 9, there are always
    // enough digits among the nine.
    while (positions.size() < count) {
        const wchar_t digit = RandomDigit(generator);
        if (positions.find(digit) == std::wstring::npos)
            positions.push_back(digit);
    }
    return positions;
}

std::wstring DynamicPassword::MakeFiller(const std::wstring& /*input*/)
{
    auto generator = SeededByClock();
    std::wstring filler;
    for (std::size_t i = 0; i < CodeLength; ++i)
        filler.push_back(RandomDigit(generator));
    return filler;
}

std::string DynamicPassword::Combine(const std::wstring& filler, const std::wstring& positions,
                                     const std::wstring& input)
{
    const std::size_t n = positions.size();
    if (filler.size() != CodeLength || n > input.size() || n > static_cast<std::size_t>(MaxPositionDigit))
        return {};
    std::string code;
    for (wchar_t c : filler)
        code.push_back(static_cast<char>(c & 0xFF));
    for (std::size_t e = 0; e < n; ++e) {
        const wchar_t digit = positions[e];
        if (digit < L'1' || digit > L'0' + MaxPositionDigit)
            return {};
        // With a filler of twenty '1's, positions L"37" and input L"AB", this puts 'A' at 3 and
        // 'B' at 7, and the loop below ends the code in "37": "111A111B111111111137".
        code[static_cast<std::size_t>(digit - L'0')] = static_cast<char>(input[e] & 0xFF);
    }
    for (std::size_t e = 0; e < n; ++e)
        code[CodeLength - n + e] = static_cast<char>(positions[e]);
    return code;
}

std::string DynamicPassword::Generate(const std::wstring& input)
{
    if (input.size() > static_cast<std::size_t>(MaxPositionDigit)) {
        LogTooLong(input.size());
        return {};
    }
    const std::wstring positions = MakePositions(input.size());
    const std::wstring filler = MakeFiller(input);
    return Combine(filler, positions, input);
}

DynamicPassword& LoginCodeGenerator()
{
    static DynamicPassword generator;
    return generator;
}

DynamicPassword& ConfirmationCodeGenerator()
{
    static DynamicPassword generator;
    return generator;
}
