// The simulator accepts the secure codes the client's generator makes, for
// every application ID length the login admits.
#include "certreq/DynamicPassword.h"
#include "sim/SecureCode.h"

#include <gtest/gtest.h>

namespace {

TEST(SimSecureCode, AcceptsTheClientsCodes)
{
    for (const std::string id : {"98765", "123456", "1234567", "10000000", "123456789", "777777777"}) {
        const std::wstring wide(id.begin(), id.end());
        const std::string login = LoginCodeGenerator().Generate(wide);
        EXPECT_EQ(sim::CheckSecureCode(login, id), sim::CodeCheck::Ok) << id << " " << login;
        // The confirmation code is made step by step by the second generator.
        DynamicPassword& second = ConfirmationCodeGenerator();
        const std::wstring positions = second.MakePositions(wide.size());
        const std::string confirmation = second.Combine(second.MakeFiller(wide), positions, wide);
        EXPECT_EQ(sim::CheckSecureCode(confirmation, id), sim::CodeCheck::Ok) << id << " " << confirmation;
        // And refuses them for another application.
        std::string other = id;
        other[0] = other[0] == '9' ? '8' : '9';
        EXPECT_NE(sim::CheckSecureCode(login, other), sim::CodeCheck::Ok) << id;
    }
    EXPECT_EQ(sim::CheckSecureCode(std::string(20, '1'), "1234567890"), sim::CodeCheck::WrongLength);
}

}  // namespace
