// Secure codes: the layout the service decodes, and inputs that cannot be encoded.
#include "certreq/DynamicPassword.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// What the service does with a code: read the positions from the tail and the
// ID characters at those positions.
std::string Decode(const std::string& code, std::size_t n)
{
    std::string id;
    for (char p : code.substr(code.size() - n))
        id.push_back(code[static_cast<std::size_t>(p - '0')]);
    return id;
}

TEST(DynamicPassword, CodesHideTheInputAtTheListedPositions)
{
    for (const std::wstring input : {L"", L"7", L"12345", L"1234567", L"#$ab9", L"123456789", L"777777777"}) {
        for (DynamicPassword* generator : {&LoginCodeGenerator(), &ConfirmationCodeGenerator()}) {
            const std::string code = generator->Generate(input);
            const std::size_t n = input.size();
            ASSERT_EQ(code.size(), DynamicPassword::CodeLength);
            const std::string tail = code.substr(code.size() - n);
            EXPECT_EQ(std::set<char>(tail.begin(), tail.end()).size(), n);
            for (char p : tail)
                EXPECT_TRUE(p >= '1' && p <= '9');
            EXPECT_EQ(Decode(code, n), std::string(input.begin(), input.end()));
            for (char c : code.substr(0, code.size() - n))
                EXPECT_TRUE((c >= '1' && c <= '9') || input.find(static_cast<wchar_t>(c)) != std::wstring::npos);
            // Index 0 is never one of the input's places.
            EXPECT_EQ(tail.find('0'), std::string::npos);
        }
    }
}

TEST(DynamicPassword, MoreThanNineCharactersGiveNoCode)
{
    DynamicPassword generator;
    EXPECT_EQ(generator.Generate(L"1234567890"), "");
    EXPECT_EQ(generator.Generate(std::wstring(5000, L'1')), "");
    EXPECT_EQ(generator.MakePositions(10), L"");
    EXPECT_EQ(generator.MakePositions(9).size(), 9u);
}

TEST(DynamicPassword, StepsComposeAsGenerateDoes)
{
    DynamicPassword generator;
    const std::wstring id = L"1234567";
    const std::wstring positions = generator.MakePositions(id.size());
    const std::wstring filler = generator.MakeFiller(id);
    ASSERT_EQ(filler.size(), DynamicPassword::CodeLength);
    const std::string code = generator.Combine(filler, positions, id);
    EXPECT_EQ(Decode(code, id.size()), "1234567");
    // Within one second both ways give the same code (the clock seeds both);
    // retry once should the second turn between the two.
    const std::string again = generator.Generate(id);
    EXPECT_TRUE(again == code || generator.Generate(id) == again);
}

TEST(DynamicPassword, CombineRefusesPiecesThatDoNotFit)
{
    DynamicPassword generator;
    const std::wstring filler(DynamicPassword::CodeLength, L'5');
    EXPECT_EQ(generator.Combine(filler, L"12", L"7"), "");           // more positions than characters
    EXPECT_EQ(generator.Combine(filler, L"0", L"7"), "");            // position 0 is not a place
    EXPECT_EQ(generator.Combine(filler, L"a", L"7"), "");
    EXPECT_EQ(generator.Combine(L"555", L"1", L"7"), "");             // short filler
    EXPECT_EQ(generator.Combine(filler, L"3", L"7"), "55575555555555555553");
}

}  // namespace
