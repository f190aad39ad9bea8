// Refused logins and the captcha after every third one; a version of the
// client that the authority no longer lists, online and offline.
#include "tests/app/login_support.h"

#include <QPushButton>

#include <filesystem>
#include <iterator>

#include "dialogs/Captchdlg.h"
#include "service/ServerProfile.h"
#include "tests/service/LoopbackResponder.h"
#include "tests/support/RefusedPort.h"

using namespace login_test;

namespace {

const std::string kBadCredentials = "Invalid Application ID or Challenge Code.";

using LoginAttempts = LoginFixture;

}  // namespace

TEST_F(LoginAttempts, EveryThirdRefusalShowsTheCaptchaAndCountingStartsAgain)
{
    StartSim();
    int captchas = 0;
    auto refuse = [&](bool expectCaptcha) {
        ui.Clear();
        if (expectCaptcha) {
            OnNextModal([&](QWidget* modal) {
                // The refusal message came first, then the captcha.
                EXPECT_EQ(ui.Texts(), std::vector<std::string>{kBadCredentials});
                if (auto* captcha = qobject_cast<Ccaptchdlg*>(modal)) {
                    ++captchas;
                    captcha->reject();  // closing it counts as well as solving it
                }
            });
        }
        Login("#1234567", "wrong");
        EXPECT_EQ(ui.Messages(), (std::vector<ScriptedUi::Message>{{kBadCredentials, MessageIcon::Error}}));
        EXPECT_TRUE(OnLoginScreen());
    };

    refuse(false);
    refuse(false);
    EXPECT_EQ(Session().LoginFailureCount, 2);
    refuse(true);
    EXPECT_EQ(captchas, 1);
    EXPECT_EQ(Session().LoginFailureCount, 0);
    refuse(false);
    EXPECT_EQ(Session().LoginFailureCount, 1);
    EXPECT_EQ(captchas, 1);
    EXPECT_EQ(sim().state().count("1234567", "refusals"), 4);

    // A failed call carries no refusal text: the generic message, not counted.
    ui.Clear();
    sim().fail("ValidateLogin", "garbage");
    Login("#1234567", "sign1234");
    EXPECT_EQ(ui.Messages(), (std::vector<ScriptedUi::Message>{{kInvalid, MessageIcon::Error}}));
    EXPECT_EQ(Session().LoginFailureCount, 1);
    EXPECT_FALSE(Session().LoggedIn);

    // A solved captcha ends the same way.
    refuse(false);
    ui.Clear();
    OnNextModal([&](QWidget* modal) {
        auto* captcha = qobject_cast<Ccaptchdlg*>(modal);
        ASSERT_NE(captcha, nullptr);
        captcha->findChild<QLineEdit*>("answer")->setText(QString::fromStdString(captcha->ExpectedCode()));
        captcha->findChild<QPushButton*>("enterButton")->click();
    });
    Login("#1234567", "wrong");
    EXPECT_EQ(Session().LoginFailureCount, 0);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{kBadCredentials});
}

TEST_F(LoginAttempts, UnlistedVersionOnlineOffersTheUpdateAndEndsTheProgram)
{
    StartSim({"--accepted-versions", "3.0.9 3.1.1"});
    for (int state : {InternetConnected, InternetLocalOnly}) {
        for (bool yes : {true, false}) {
            SCOPED_TRACE(std::to_string(state) + (yes ? " yes" : " no"));
            NewWindow();
            ForceInternetStateForTesting(state);
            ui.Clear();
            ui.QueueAnswer(yes);
            window().show();
            Login("#1234567", "sign1234");
            EXPECT_EQ(ui.Messages(), (std::vector<ScriptedUi::Message>{{kUpdate, MessageIcon::Question}}));
            EXPECT_EQ(ui.OpenedUrls(), yes ? std::vector<std::string>{sim().baseUrl() + "/downloads/Quillet/Quillet.exe"}
                                           : std::vector<std::string>{});
            EXPECT_FALSE(window().isVisible());  // closed without the exit question
            EXPECT_EQ(window().result(), QDialog::Accepted);
        }
    }
    EXPECT_EQ(sim().state().number("calls.ValidateLogin"), 0);
}

TEST_F(LoginAttempts, UnlistedVersionOfflineAsksToCheckTheConnection)
{
    StartSim({"--accepted-versions", "3.0.9"});
    for (int state : {InternetDisconnected, InternetQueryFailed}) {
        SCOPED_TRACE(state);
        ForceInternetStateForTesting(state);
        ui.Clear();
        window().show();
        Login("#1234567", "sign1234");
        EXPECT_EQ(ui.Messages(), (std::vector<ScriptedUi::Message>{{kNoConnection, MessageIcon::None}}));
        EXPECT_TRUE(window().isVisible());
        EXPECT_TRUE(OnLoginScreen());
    }
    EXPECT_EQ(sim().state().number("calls.ValidateLogin"), 0);
}

// Direct connections may be blocked where everything has to go through a
// proxy, and servers fail: a version server that gives no HTTP reply, a
// server error or a reply cut short says nothing about the version, so the
// login asks to check the connection, even when the machine reports itself
// online. A server that answers in full without the version still offers the
// update.
TEST_F(LoginAttempts, VersionServerWithoutReplyAsksToCheckTheConnectionNotToUpdate)
{
    LoopbackResponder versionServer;
    const std::string refusingUrl = RefusingLoopbackUrl();
    ASSERT_FALSE(refusingUrl.empty());
    const std::string versionUrl = versionServer.baseUrl() + "/Quillet/Latest/";

    const struct {
        const char* what;
        std::string baseUrl;
        std::string reply;  // for the responder
        bool updateOffered;
        std::string logged;  // when not offered
    } cases[] = {
        {"refused", refusingUrl, "", false, "Version could not be checked: no reply from " + refusingUrl},
        {"closed without a word", versionServer.baseUrl(), "", false,
         "Version could not be checked: no reply from " + versionUrl},
        {"not an HTTP server", versionServer.baseUrl(), "220 mail.example ESMTP\r\n", false,
         "Version could not be checked: no reply from " + versionUrl},
        {"server error", versionServer.baseUrl(),
         "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n", false,
         "Version could not be checked: status 503 for " + versionUrl},
        {"body shorter than its Content-Length", versionServer.baseUrl(),
         "HTTP/1.1 200 OK\r\nContent-Length: 400\r\n\r\nVersions=3.1.1", false,
         "Version could not be checked: the reply was cut short, from " + versionUrl},
        {"answered without the version", versionServer.baseUrl(), "HTTP/1.0 200 OK\r\n\r\nVersions=3.1.1", true, ""},
        {"answered 404", versionServer.baseUrl(), "HTTP/1.0 404 Not Found\r\n\r\n<html>Not Found</html>", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NewWindow();
        ForceInternetStateForTesting(InternetConnected);
        PointServerAt(ServerKind::Internal, c.baseUrl);
        if (c.baseUrl == versionServer.baseUrl())
            versionServer.Respond(c.reply);
        std::filesystem::remove_all("Log");
        ui.Clear();
        ui.QueueAnswer(false);
        window().show();
        Login("#1234567", "sign1234");
        std::ifstream logFile("Log/Quillet.txt");
        const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
        if (c.updateOffered) {
            EXPECT_EQ(ui.Messages(), (std::vector<ScriptedUi::Message>{{kUpdate, MessageIcon::Question}}));
            EXPECT_FALSE(window().isVisible());
            EXPECT_EQ(log.find("Version could not be checked"), std::string::npos);
        } else {
            EXPECT_EQ(ui.Messages(), (std::vector<ScriptedUi::Message>{{kVersionUnchecked, MessageIcon::None}}));
            EXPECT_TRUE(window().isVisible());
            EXPECT_TRUE(OnLoginScreen());
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        }
    }
}
