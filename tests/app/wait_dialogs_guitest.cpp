// The wait dialogs close themselves when their (shortened) period ends.
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/Refreshdialog.h"
#include "app/Showmsgdlg.h"
#include "app/WaitTimings.h"
#include "session/EnrolmentSession.h"

namespace {

// A fixture resets the session before each test and shrinks every wait by a scale factor, then
// puts the scale back to 1.0 so later tests see full periods. Each test runs a dialog modally with
// exec, which returns Accepted once the scaled period ends, and then checks the dialog's text and
// title, or that an early close was refused.
class WaitDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetSession();
        SetWaitScale(0.002);  // 35 s become 70 ms
    }
    void TearDown() override { SetWaitScale(1.0); }
};

TEST_F(WaitDialogs, ShowmsgdlgClosesAfterItsPeriodWithTheTextOfTheMode)
{
    struct Case {
        int mode;
        int period;
        const char* text;
    };
    for (const Case& c : {Case{1, waits::LoginMs, "Please wait, processing your request..."},
                          Case{0, waits::TokenDownloadMs, "Downloading Certificate, please wait..."},
                          Case{0, waits::EncryptionDownloadMs, "Downloading Certificate, please wait..."}}) {
        // The mode picks the text: 1 gives the processing text, 0 the downloading one, whatever
        // the period.
        Session().WaitDialogMode = c.mode;
        CShowmsgdlg dialog;
        dialog.SetPeriod(c.period);
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(dialog.exec(), QDialog::Accepted);
        // A 35 s period at scale 0.002 becomes 70 ms, so at least 69 ms must have passed.
        EXPECT_GE(clock.elapsed(), ScaledWait(c.period) - 1);
        EXPECT_EQ(dialog.Text(), c.text);
        EXPECT_EQ(dialog.windowTitle(), "Quillet");
    }
}

TEST_F(WaitDialogs, ShowmsgdlgIgnoresTheCloseBox)
{
    CShowmsgdlg dialog;
    dialog.SetPeriod(waits::LoginMs);
    bool stillOpen = false;
    // The timer fires inside exec's event loop, so close is tried while the dialog is up;
    // visibility is read at once afterwards.
    QTimer::singleShot(1, &dialog, [&] {
        dialog.close();
        stillOpen = dialog.isVisible();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_TRUE(stillOpen);
}

TEST_F(WaitDialogs, RefreshDialogClosesAfterItsPeriodAndCanBeShownAgain)
{
    Crefreshdialog dialog;
    // The second round runs the same dialog object again, after it has closed itself once.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(dialog.exec(), QDialog::Accepted);
        EXPECT_EQ(dialog.findChild<QLabel*>("ctl1078")->text(), "Please wait, Refreshing.....");
    }
}

}  // namespace
