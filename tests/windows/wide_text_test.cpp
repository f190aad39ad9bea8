// Wide texts are UTF-16 on Windows: registry names and paths may hold
// characters above U+FFFF as surrogate pairs, which must survive the trip
// through UTF-8 whole.
#include <gtest/gtest.h>

#include "base/Utf8Text.h"

TEST(WideText, CharactersAboveTheBasicPlaneTravelAsSurrogatePairs)
{
    const std::string clef = "\xF0\x9D\x84\x9E";  // U+1D11E
    const std::wstring wide = Utf8ToWide("a" + clef + "b");
    EXPECT_EQ(wide, (std::wstring{L'a', wchar_t(0xD834), wchar_t(0xDD1E), L'b'}));
    EXPECT_EQ(WideToUtf8(wide), "a" + clef + "b");
}

TEST(WideText, LoneSurrogatesBecomeTheReplacementCharacter)
{
    EXPECT_EQ(WideToUtf8(std::wstring{wchar_t(0xD834), L'x'}), "\xEF\xBF\xBDx");
    EXPECT_EQ(WideToUtf8(std::wstring{wchar_t(0xDD1E)}), "\xEF\xBF\xBD");
    EXPECT_EQ(WideToUtf8(std::wstring{L'x', wchar_t(0xD834)}), "x\xEF\xBF\xBD");
}
