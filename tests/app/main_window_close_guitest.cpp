// The window while the key-generation worker runs. The wait dialog keeps its
// full period however soon the worker ends. Nothing closes the window under
// the worker: the wait dialog holds the window off, and after it has closed
// the close box, Ctrl+E and the Exit image are held off until the download
// has ended. Afterwards the exit question works again.
#include <QElapsedTimer>
#include <QTimer>

#include "app/Showmsgdlg.h"
#include "tests/app/download_support.h"

using e2e::Enrolment;

TEST_F(Enrolment, NothingClosesTheWindowWhileTheTokenWorkerRuns)
{
    ASSERT_TRUE(Login(std::string("#") + SimDemo::Signing.Id, SimDemo::Signing.ChallengeCode))
        << ::testing::PrintToString(ui.Texts());
    SetWaitScale(0.01);  // the token download's wait dialog: 350 ms
    // The service answers long after the wait dialog has closed.
    sim.fail("DownloadCertificate", "slow", "ms=1500");
    TypeTokenPassword(token.userPin());
    ui.QueueAnswer(true);  // Yes to an exit question, were one asked

    bool waitDialogModal = false;
    e2e::OnNextDialog<CShowmsgdlg>(
        [&](CShowmsgdlg* d) { waitDialogModal = d->isModal() && d->windowModality() == Qt::ApplicationModal; });

    bool tried = false;
    bool stillOpen = false;
    QTimer::singleShot(900, window.get(), [&] {
        tried = QApplication::activeModalWidget() == nullptr &&
                window->CurrentScreen() == CQuilletiDlg::Screen::Confirmation;
        window->close();
        QWidget* box = control(ctl::TokenPasswordBox);
        kit::KeyDown(box, Qt::Key_Control, Qt::ControlModifier);
        kit::KeyDown(box, Qt::Key_E, Qt::ControlModifier, QStringLiteral("e"));
        kit::Click(control(ctl::ExitStep2));
        stillOpen = window->isVisible();
    });
    ClickDownload();

    EXPECT_TRUE(waitDialogModal);
    EXPECT_TRUE(tried) << "the worker had ended before the window was closed";
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(ui.QuestionsAsked(), 0);
    EXPECT_TRUE(OnFinalScreen()) << ::testing::PrintToString(ui.Texts());
    EXPECT_EQ(sim.state().count(SimDemo::Signing.Id, "confirmations"), 1);

    // The download has ended: the close box asks again and Yes closes.
    window->close();
    EXPECT_EQ(ui.QuestionsAsked(), 1);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(Enrolment, TokenWaitDialogKeepsItsPeriodWhenTheWorkerEndsAtOnce)
{
    ASSERT_TRUE(Login(std::string("#") + SimDemo::Signing.Id, SimDemo::Signing.ChallengeCode));
    SetWaitScale(0.02);  // 700 ms; the token refuses a wrong password at once
    TypeTokenPassword("not-the-pin");
    bool upLate = false;
    QTimer::singleShot(ScaledWait(waits::TokenDownloadMs) * 3 / 4, window.get(),
                       [&] { upLate = qobject_cast<CShowmsgdlg*>(QApplication::activeModalWidget()) != nullptr; });
    QElapsedTimer clock;
    clock.start();
    ClickDownload();

    EXPECT_GE(clock.elapsed(), ScaledWait(waits::TokenDownloadMs) - 1);
    EXPECT_TRUE(upLate);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Please Enter Valid Token Password."});
}
