/*
 * Converts bytes to standard Base64 text and back. Base64EncodeLines wraps the output of
 * Base64Encode, and the decoder reads either form because it skips whitespace. Decoding uses a
 * reverse table built at compile time from the same alphabet, and it judges the whole input before
 * returning anything.
 */
#include "certreq/Base64.h"

#include <array>

namespace {

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte outside the alphabet, '=' included, maps to -1, which the decoder rejects.
constexpr std::array<signed char, 256> MakeReverse()
{
    std::array<signed char, 256> table{};
    for (auto& v : table)
        v = -1;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(Alphabet[i])] = static_cast<signed char>(i);
    return table;
}
constexpr auto Reverse = MakeReverse();

bool IsSkipped(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

std::string Base64Encode(const unsigned char* data, std::size_t size)
{
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out.push_back(Alphabet[(v >> 18) & 63]);
        out.push_back(Alphabet[(v >> 12) & 63]);
        out.push_back(Alphabet[(v >> 6) & 63]);
        out.push_back(Alphabet[v & 63]);
    }
    // The single leftover byte 0x4D gives sextets 19 and 16, so the group is "TQ==".
    if (std::size_t rest = size - i; rest > 0) {
        unsigned v = data[i] << 16;
        if (rest == 2)
            v |= data[i + 1] << 8;
        out.push_back(Alphabet[(v >> 18) & 63]);
        out.push_back(Alphabet[(v >> 12) & 63]);
        out.push_back(rest == 2 ? Alphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::string Base64EncodeLines(const unsigned char* data, std::size_t size, std::size_t lineLength)
{
    const std::string flat = Base64Encode(data, size);
    if (lineLength == 0)
        return flat;
    std::string out;
    out.reserve(flat.size() + flat.size() / lineLength + 1);
    // Empty input gives empty text with no line break.
    for (std::size_t at = 0; at < flat.size(); at += lineLength) {
        out.append(flat, at, lineLength);
        out.push_back('\n');
    }
    return out;
}

std::optional<std::vector<unsigned char>> Base64Decode(std::string_view text)
{
    std::vector<unsigned char> out;
    out.reserve(text.size() / 4 * 3);
    unsigned quantum = 0;
    int filled = 0;   // characters in the current group of four
    int padding = 0;  // '=' seen so far
    for (char c : text) {
        if (IsSkipped(c))
            continue;
        if (c == '=') {
            // Padding only in the last two places of the final group.
            if (filled < 2)
                return std::nullopt;
            ++padding;
            ++filled;
            quantum <<= 6;
        } else {
            // A data character after an '=' is refused, so "TW=E" fails.
            int v = Reverse[static_cast<unsigned char>(c)];
            if (v < 0 || padding > 0)
                return std::nullopt;
            quantum = (quantum << 6) | static_cast<unsigned>(v);
            ++filled;
        }
        // For "TWE=" the quantum is 0x4D6100 with padding 1, so the two bytes 0x4D and 0x61 are
        // kept.
        if (filled == 4) {
            out.push_back(static_cast<unsigned char>(quantum >> 16));
            if (padding < 2)
                out.push_back(static_cast<unsigned char>(quantum >> 8));
            if (padding < 1)
                out.push_back(static_cast<unsigned char>(quantum));
            quantum = 0;
            filled = 0;
            // Setting 3 makes any later character fail: a letter fails through padding > 0, and an
            // '=' fails through filled < 2.
            if (padding > 0)
                padding = 3;  // the group that carried padding must be the last
        }
    }
    // A final group of one to three characters, as in "TWE", makes the input invalid.
    if (filled != 0)
        return std::nullopt;
    return out;
}
