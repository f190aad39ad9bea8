/*
 * Checks the Base64 helpers end to end. The standard vectors and every byte value round-trip
 * through Encode and Decode. The line encoder breaks its output into lines of 64 characters, and
 * every line ends in a newline. The decoder skips white space but returns nothing for bad padding,
 * a character outside the alphabet, or a NUL.
 */
#include "certreq/Base64.h"

#include <gtest/gtest.h>

namespace {

// Casts the string's bytes to unsigned char so that vectors can be written as ordinary string
// literals.
std::string Encode(const std::string& s)
{
    return Base64Encode(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// Maps a refused input to nullopt and decoded bytes to a std::string, so results compare directly
// with plain text.
std::optional<std::string> Decode(const std::string& s)
{
    auto bytes = Base64Decode(s);
    if (!bytes)
        return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

}  // namespace

TEST(Base64, StandardVectorsRoundTrip)
{
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"},
    };
    for (const auto& [plain, coded] : vectors) {
        EXPECT_EQ(Encode(plain), coded);
        EXPECT_EQ(Decode(coded), plain);
    }
    std::string all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<char>(i));
    EXPECT_EQ(Decode(Encode(all)), all);
}

TEST(Base64, LinesOf64WithoutAnEmptyLastLine)
{
    std::vector<unsigned char> data96(96, 0xA5), data97(97, 0x5A);  // 128 and 132 characters
    std::string two = Base64EncodeLines(data96.data(), data96.size());
    // 128 characters make two full lines, each followed by a newline: 130 in all, with a newline
    // at index 64.
    ASSERT_EQ(two.size(), 130u);
    EXPECT_EQ(two[64], '\n');
    EXPECT_EQ(two.substr(129), "\n");
    std::string three = Base64EncodeLines(data97.data(), data97.size());
    // 97 bytes need 33 groups, or 132 characters: lines of 64, 64 and 4, plus three newlines.
    EXPECT_EQ(three.size(), 132u + 3u);
    EXPECT_EQ(three.substr(130), "Wg==\n");  // last line of 4 characters, then "\n"
    EXPECT_EQ(Base64EncodeLines(nullptr, 0), "");
}

TEST(Base64, DecoderSkipsWhiteSpaceAndRefusesEverythingElse)
{
    EXPECT_EQ(Decode("Zm9v\r\nYmFy\n"), "foobar");
    EXPECT_EQ(Decode(" Zm\t9vYg\v=\f= "), "foob");
    for (const char* bad : {"Zm9", "Zm9vY", "Zg=", "Z===", "Zg==Zg==", "Zm9v!", "Zm9v&#xD;", "Zm=v", "=Zm9",
                            "Zg==="}) {
        EXPECT_EQ(Decode(bad), std::nullopt) << bad;
    }
    // The length-taking constructor keeps the NUL as the fifth byte; a plain literal would end
    // before it.
    EXPECT_EQ(Decode(std::string("Zm9v\0", 5)), std::nullopt);
}
