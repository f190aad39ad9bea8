// The token's PIN state before the login and after a refused password: the
// fault module reports the flags a hardware token sets, SoftHSM2 answers
// the login itself.
#include <gtest/gtest.h>

#include <cstdlib>

#include "session/EnrolmentSession.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/SoftHsmToken.h"
#include "tests/token/TokenTestKit.h"
#include "token/DownloadSteps.h"
#include "token/KeyGeneration.h"

using namespace tokentest;

namespace {

// Sets an environment variable of the fault module for the life of the object.
class FaultSetting {
public:
    FaultSetting(const char* name, unsigned long value)
        : name_(name)
    {
        if (value)
            ::setenv(name, std::to_string(value).c_str(), 1);
    }
    ~FaultSetting() { ::unsetenv(name_); }
    FaultSetting(const FaultSetting&) = delete;
    FaultSetting& operator=(const FaultSetting&) = delete;

private:
    const char* name_;
};

class PinState : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearLog();
        ResetSession();
        // A download is asked for only after a login and a key pair; the
        // service issues nothing, which is enough to see that the login ran.
        SetDownloadSteps({[this]() -> std::optional<std::string> {
                              ++downloads_;
                              return std::nullopt;
                          },
                          [] { return std::string("Success"); }});
    }
    void TearDown() override { SetDownloadSteps({}); }

    // A download as the window starts it.
    bool Run(const std::string& modulePath, const wchar_t* password)
    {
        Session().ModulePath = Wide(modulePath);
        Session().TokenLoginOk = true;
        SlotList slots;
        return RunKeyGeneration(slots, password);
    }

    ScriptedUi ui_;
    int downloads_ = 0;
};

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

}  // namespace

TEST_F(PinState, FlagsBeforeTheLoginDecideWhetherThePasswordIsTried)
{
    struct Case {
        const char* name;
        CK_FLAGS set, clear;
        int answer;          // -1: none queued (the port answers No)
        bool tried;          // C_Login called and the key pair made
        bool asked;          // a Yes/No question came first
        const char* notice;  // part of the one message shown; nullptr: none
        bool loginOk;        // TokenLoginOk afterwards
    } cases[] = {
        {"plain", 0, 0, -1, true, false, nullptr, true},
        {"locked", CKF_USER_PIN_LOCKED | CKF_USER_PIN_FINAL_TRY, 0, -1, false, false, "has locked its password",
         true},
        {"no user PIN", 0, CKF_USER_PIN_INITIALIZED, -1, false, false, "no token password (user PIN)", true},
        {"final try, No", CKF_USER_PIN_FINAL_TRY | CKF_USER_PIN_COUNT_LOW, 0, 0, false, true, nullptr, false},
        {"final try, Yes", CKF_USER_PIN_FINAL_TRY, 0, 1, true, true, nullptr, true},
        {"count low, nothing answered", CKF_USER_PIN_COUNT_LOW, 0, -1, false, true, nullptr, false},
        {"count low, Yes", CKF_USER_PIN_COUNT_LOW, 0, 1, true, true, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoftHsmToken token;
        ui_.Clear();
        ClearLog();
        downloads_ = 0;
        if (c.answer >= 0)
            ui_.QueueAnswer(c.answer == 1);
        FaultSetting set("FAULTP11_TOKEN_FLAGS_SET", c.set);
        FaultSetting clear("FAULTP11_TOKEN_FLAGS_CLEAR", c.clear);

        EXPECT_FALSE(Run(FAULTP11_MODULE, L"123456"));  // the service issues nothing
        EXPECT_EQ(downloads_, c.tried ? 1 : 0);
        EXPECT_EQ(Contains(LogText(), " - Login ..."), c.tried);
        EXPECT_EQ(Session().TokenLoginOk, c.loginOk);
        EXPECT_EQ(ui_.QuestionsAsked(), c.asked ? 1 : 0);
        const auto messages = ui_.Messages();
        if (c.asked) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].icon, MessageIcon::Question);
            EXPECT_TRUE(Contains(messages[0].text, "Quillet Test")) << messages[0].text;  // names the token
            EXPECT_TRUE(Contains(messages[0].text, c.set & CKF_USER_PIN_FINAL_TRY ? "only one more try"
                                                                                  : "wrong password has been"))
                << messages[0].text;
        } else if (c.notice) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].icon, MessageIcon::Error);
            EXPECT_TRUE(Contains(messages[0].text, c.notice)) << messages[0].text;
        } else {
            EXPECT_TRUE(messages.empty());
        }
    }
}

TEST_F(PinState, RefusedPasswordSaysWhatTheTokenHasLeft)
{
    struct Case {
        const char* name;
        CK_FLAGS afterFailure;       // flags the token shows after the refusal
        CK_RV loginAnswer;           // 0: SoftHSM2 checks the password
        const char* notice;          // part of the one message; nullptr: none
        MessageIcon icon;
    } cases[] = {
        {"final try left", CKF_USER_PIN_FINAL_TRY | CKF_USER_PIN_COUNT_LOW, 0, "allows only one more try",
         MessageIcon::Warning},
        {"now locked", CKF_USER_PIN_LOCKED, 0, "has now locked its password", MessageIcon::Error},
        {"locked by the login", 0, CKR_PIN_LOCKED, "did not check the password", MessageIcon::Error},
        {"token does not tell", 0, 0, nullptr, MessageIcon::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoftHsmToken token;
        ui_.Clear();
        ClearLog();
        FaultSetting after("FAULTP11_TOKEN_FLAGS_AFTER_FAILED_LOGIN", c.afterFailure);
        std::optional<Fault> fault;
        if (c.loginAnswer)
            fault.emplace("C_Login", c.loginAnswer);

        EXPECT_FALSE(Run(FAULTP11_MODULE, L"999999"));
        EXPECT_FALSE(Session().TokenLoginOk);
        // The window asks for a valid password unless the PIN is locked.
        EXPECT_EQ(Session().TokenPinLocked, c.icon == MessageIcon::Error);
        EXPECT_EQ(downloads_, 0);
        EXPECT_EQ(ui_.QuestionsAsked(), 0);
        if (c.notice) {
            ASSERT_EQ(ui_.Messages().size(), 1u);
            EXPECT_EQ(ui_.Messages()[0].icon, c.icon);
            EXPECT_TRUE(Contains(ui_.Messages()[0].text, c.notice)) << ui_.Messages()[0].text;
        } else {
            // SoftHSM2's empty slot beside the token is passed over quietly.
            EXPECT_TRUE(ui_.Messages().empty()) << ui_.Texts().front();
        }
        EXPECT_EQ(Occurrences(LogText(), "Error::Method C_Login returned "), 1);
    }
}

// SoftHSM2 itself counts wrong passwords: after one, the next download asks
// before it tries again.
TEST_F(PinState, AfterAWrongPasswordTheNextTryIsAskedFirst)
{
    SoftHsmToken token;
    EXPECT_FALSE(Run(SoftHsmToken::ModulePath(), L"999999"));
    EXPECT_EQ(ui_.QuestionsAsked(), 0);

    EXPECT_FALSE(Run(SoftHsmToken::ModulePath(), L"123456"));  // nothing answered: No
    EXPECT_EQ(ui_.QuestionsAsked(), 1);
    EXPECT_FALSE(Session().TokenLoginOk);
    EXPECT_EQ(downloads_, 0);

    ui_.QueueAnswer(true);
    Run(SoftHsmToken::ModulePath(), L"123456");
    EXPECT_EQ(ui_.QuestionsAsked(), 2);
    EXPECT_TRUE(Session().TokenLoginOk);
    EXPECT_EQ(downloads_, 1);

    // A successful login clears the count: no question the time after.
    Run(SoftHsmToken::ModulePath(), L"123456");
    EXPECT_EQ(ui_.QuestionsAsked(), 2);
    EXPECT_EQ(downloads_, 2);
}
