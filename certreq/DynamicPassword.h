#pragma once
// Secure codes: a string of random digits in which the characters of an
// application ID stand at randomly chosen positions, followed by the list of
// those positions. The client sends one with every service request.
//
// The agreement with the service (its checker must decode exactly this):
//  - a code is CodeLength (20) characters long;
//  - its last n characters (n = number of characters of the application ID
//    text the code was made from) are the positions: n distinct digits from
//    1 to MaxPositionDigit (9), in the order of the ID's characters;
//  - the code's character at each listed position is the corresponding ID
//    character; every other character is a filler digit from 1 to 9, and
//    index 0 is always filler;
//  - so an ID of more than 9 characters cannot be encoded: such input gives
//    an empty code (and a log line) instead of a code, and the login refuses
//    it before anything is sent.
//
// Randomness: each of MakePositions and MakeFiller seeds its own generator
// with the calendar time in whole seconds, so two codes made within the same
// second for inputs of the same length share positions and filler. The
// generator is local to each call: no shared state between threads.
#include <cstddef>
#include <string>

class DynamicPassword {
public:
    static constexpr int MaxPositionDigit = 9;  // D
    static constexpr std::size_t CodeLength = 20;  // L; must exceed D + max input length (9)

    virtual ~DynamicPassword() = default;

    // n distinct digits from 1 to 9 in random order; empty text when n > 9.
    virtual std::wstring MakePositions(std::size_t count);
    // CodeLength random digits from 1 to 9 (the input is not used).
    virtual std::wstring MakeFiller(const std::wstring& input);
    // The code: the filler with input character e at the index named by
    // position digit e, then the position list in place of the last n
    // characters. Empty text when the pieces do not fit together.
    virtual std::string Combine(const std::wstring& filler, const std::wstring& positions,
                                const std::wstring& input);
    // MakePositions, MakeFiller, Combine. Empty text for more than 9 characters.
    virtual std::string Generate(const std::wstring& input);
};

// The two process-wide generators: the first makes the login's secure code,
// the second the code that confirms a download.
DynamicPassword& LoginCodeGenerator();
DynamicPassword& ConfirmationCodeGenerator();
