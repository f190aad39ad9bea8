// A subscriber who answers No to the token's count-low or final-try question
// has had no password tried: the window says so, not that the password was
// wrong, leaves the screen usable and the next Download tries again.
#include "base/Pkcs11Api.h"

#include <cstdlib>
#include <string>

#include "tests/app/download_support.h"
#include "token/PinState.h"

using e2e::Enrolment;

namespace {

constexpr const char* kWrongPassword = "Please Enter Valid Token Password.";

}  // namespace

TEST_F(Enrolment, DeclinedTokenQuestionSaysThePasswordWasNotTried)
{
    const auto expectDeclined = [&](const char* question) {
        const auto messages = ui.Messages();
        ASSERT_EQ(messages.size(), 2u) << ::testing::PrintToString(ui.Texts());
        EXPECT_EQ(messages[0].icon, MessageIcon::Question);
        EXPECT_NE(messages[0].text.find(question), std::string::npos) << messages[0].text;
        EXPECT_EQ(messages[1].text, TokenPasswordNotTriedMessage);
        EXPECT_EQ(messages[1].icon, MessageIcon::None);
        EXPECT_FALSE(Session().Finished);
        EXPECT_TRUE(control(ctl::Download)->isEnabled());
        EXPECT_TRUE(control(ctl::TokenPasswordBox)->isEnabled());
        EXPECT_EQ(sim.state().count(SimDemo::Signing.Id, "downloads"), 0);
    };

    // Count low: SoftHSM2 itself counts the wrong password of the first try.
    ASSERT_TRUE(Login(std::string("#") + SimDemo::Signing.Id, SimDemo::Signing.ChallengeCode));
    TypeTokenPassword("not-the-pin");
    ClickDownload();
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{kWrongPassword});
    ui.Clear();
    TypeTokenPassword(token.userPin());
    ClickDownload();  // nothing queued: No
    expectDeclined("wrong password has been");

    // Final try, as a hardware token reports it.
    StartAfresh();
    UseFaultModule();
    ui.Clear();
    ASSERT_TRUE(Login(std::string("#") + SimDemo::Signing.Id, SimDemo::Signing.ChallengeCode));
    ::setenv("FAULTP11_TOKEN_FLAGS_SET", std::to_string(CKF_USER_PIN_FINAL_TRY).c_str(), 1);
    TypeTokenPassword(token.userPin());
    ClickDownload();
    expectDeclined("only one more try");

    // The password is typed again; Yes this time.
    ui.Clear();
    ui.QueueAnswer(true);
    TypeTokenPassword(token.userPin());
    ClickDownload();
    ::unsetenv("FAULTP11_TOKEN_FLAGS_SET");
    EXPECT_EQ(ui.QuestionsAsked(), 1);
    EXPECT_TRUE(OnFinalScreen()) << ::testing::PrintToString(ui.Texts());
}
