// A secret leaves no copy of itself behind: every buffer it lets go of has
// been overwritten, whether it was cleared, replaced, outgrown, moved from or
// destroyed, and the object itself never holds the characters (no
// short-string buffer inside it).
#include "session/SecretText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Every buffer released while the fixture lives: whether all its bytes were zero.
class SecretTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        released_.clear();
        SetSecretReleaseHookForTesting(&Released);
    }
    void TearDown() override { SetSecretReleaseHookForTesting(nullptr); }

    static void Released(const void* bytes, std::size_t length)
    {
        const auto* p = static_cast<const unsigned char*>(bytes);
        released_.push_back(std::all_of(p, p + length, [](unsigned char b) { return b == 0; }));
    }
    static bool AllReleasedWiped()
    {
        return std::all_of(released_.begin(), released_.end(), [](bool wiped) { return wiped; });
    }

    static std::vector<bool> released_;
};
std::vector<bool> SecretTextTest::released_;

template <typename Char>
bool AllZero(const Char* p, std::size_t count)
{
    return std::all_of(p, p + count, [](Char c) { return c == Char(); });
}

TEST_F(SecretTextTest, ClearingAndDestroyingOverwriteEveryByte)
{
    const std::string texts[] = {"pin1", std::string(300, 'S')};  // short and long
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.size());
        {
            SecretText secret(text);
            ASSERT_EQ(secret.view(), text);
            const char* bytes = secret.c_str();
            secret.clear();
            EXPECT_TRUE(secret.empty());
            EXPECT_TRUE(AllZero(bytes, text.size()));  // the buffer is kept, wiped
            secret.assign(text);
        }
        ASSERT_EQ(released_.size(), 1u);
        EXPECT_TRUE(AllReleasedWiped());
        released_.clear();

        std::wstring wide(text.begin(), text.end());
        {
            WideSecretText secret(wide);
            const wchar_t* chars = secret.c_str();
            secret.clear();
            EXPECT_TRUE(AllZero(chars, wide.size()));
            secret.assign(wide);
        }
        ASSERT_EQ(released_.size(), 1u);
        EXPECT_TRUE(AllReleasedWiped());
        released_.clear();
    }
}

TEST_F(SecretTextTest, GrowingReplacingAndMovingLeaveNoCopyBehind)
{
    {
        SecretText secret("short");
        for (int i = 0; i < 500; ++i)  // outgrows its buffer several times
            secret.append('x');
        EXPECT_EQ(secret.size(), 505u);
        EXPECT_GE(released_.size(), 3u);
        secret.assign(std::string(2000, 'y'));  // replaced by a longer text
        SecretText moved(std::move(secret));
        EXPECT_TRUE(secret.empty());
        EXPECT_EQ(moved.view(), std::string(2000, 'y'));
        SecretText copy = moved.Copy();
        moved = SecretText("other");  // the old text is released, wiped
        EXPECT_EQ(copy.view(), std::string(2000, 'y'));
    }
    EXPECT_TRUE(AllReleasedWiped());
}

TEST_F(SecretTextTest, TheObjectItselfNeverHoldsTheCharacters)
{
    // Built in memory the test owns: whatever the object keeps inline is
    // visible there, before and after it is destroyed.
    alignas(SecretText) unsigned char storage[sizeof(SecretText)];
    alignas(WideSecretText) unsigned char wideStorage[sizeof(WideSecretText)];
    auto* secret = new (storage) SecretText("abc");
    auto* wide = new (wideStorage) WideSecretText(L"abc");
    const char narrow[] = "abc";
    const wchar_t wideText[] = L"abc";
    const auto* wideBytes = reinterpret_cast<const unsigned char*>(wideText);
    EXPECT_EQ(std::search(storage, storage + sizeof storage, narrow, narrow + 3), storage + sizeof storage);
    EXPECT_EQ(std::search(wideStorage, wideStorage + sizeof wideStorage, wideBytes, wideBytes + 3 * sizeof(wchar_t)),
              wideStorage + sizeof wideStorage);
    secret->~SecretText();
    wide->~WideSecretText();
    EXPECT_TRUE(AllReleasedWiped());
    EXPECT_EQ(released_.size(), 2u);
}

TEST(WipeBytes, OverwritesTheWholeRange)
{
    char buffer[64];
    std::memset(buffer, 'k', sizeof buffer);
    WipeBytes(buffer + 8, 48);
    EXPECT_TRUE(AllZero(buffer + 8, 48));
    EXPECT_EQ(buffer[7], 'k');
    EXPECT_EQ(buffer[56], 'k');
}

// The std::string a SOAP request needs: a short text lies inside the object
// (on the caller's stack), and is overwritten there when the object goes.
TEST(SecretStdString, OverwritesItsTextWhereItLay)
{
    const std::string_view text = "Ek-secret-93";
    alignas(SecretStdString) unsigned char storage[sizeof(SecretStdString)];
    auto* secret = new (storage) SecretStdString(text);
    ASSERT_EQ(*secret->get(), text);
    // The short-string buffer: the text is in the object itself.
    ASSERT_NE(std::search(storage, storage + sizeof storage, text.begin(), text.end()), storage + sizeof storage);
    secret->~SecretStdString();
    EXPECT_EQ(std::search(storage, storage + sizeof storage, text.begin(), text.end()), storage + sizeof storage);
}

}  // namespace
