// The screen report that the package test reads from an installed program:
// which screen is up, the visible controls, and never what a box holds.
#include <QLineEdit>
#include <gtest/gtest.h>

#include "app/QuilletDlg.h"
#include "app/ScreenReport.h"
#include "session/EnrolmentSession.h"
#include "tests/support/ScriptedUi.h"

namespace {

TEST(ScreenReport, NamesTheScreenAndItsControlsButNoBoxContents)
{
    ResetSession();
    ScriptedUi ui;
    CQuilletiDlg window;
    window.show();
    window.ControlAs<QLineEdit>(ctl::ApplicationIdBox)->setText(QStringLiteral("#1234567"));
    window.ControlAs<QLineEdit>(ctl::ChallengeCodeBox)->setText(QStringLiteral("sign1234"));

    const std::string login = DescribeScreen(window);
    EXPECT_EQ(login.rfind("screen: login\ntitle: Tavrin - Quillet\n", 0), 0u) << login;
    EXPECT_NE(login.find("\ncontrol 1000\n"), std::string::npos) << login;
    EXPECT_NE(login.find("\ncontrol 1006 Application ID\n"), std::string::npos) << login;
    EXPECT_NE(login.find("\ncontrol 1073 V#3.1.0\n"), std::string::npos) << login;
    EXPECT_EQ(login.find("control 1009"), std::string::npos) << login;
    EXPECT_EQ(login.find("sign1234"), std::string::npos);
    EXPECT_EQ(login.find("1234567"), std::string::npos);

    window.ShowConfirmationScreen(true);
    const std::string confirmation = DescribeScreen(window);
    EXPECT_EQ(confirmation.rfind("screen: confirmation\n", 0), 0u) << confirmation;
    EXPECT_NE(confirmation.find("\ncontrol 1009"), std::string::npos) << confirmation;
    EXPECT_EQ(confirmation.find("\ncontrol 1000\n"), std::string::npos) << confirmation;

    // Asked for, the report is printed once the window runs, and the window
    // closes without the exit question.
    testing::internal::CaptureStdout();
    ReportScreenAndQuit(window);
    window.exec();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("screen: confirmation\n"), std::string::npos) << printed;
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(ui.QuestionsAsked(), 0);
}

}  // namespace
