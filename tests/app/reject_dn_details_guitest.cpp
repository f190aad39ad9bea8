// Rejection of the DN details through the real window and dialog, against
// the simulator: what is sent, what is shown, and the lock afterwards.
#include <QRadioButton>
#include <QTextCursor>

#include "tests/app/download_support.h"

using e2e::Enrolment;

namespace {
// Every case in this file except the SSL server login uses the signing demo application.
const std::string kId = SimDemo::Signing.Id;
}

TEST_F(Enrolment, AcceptedRejectionLocksTheWorkflow)
{
    ASSERT_TRUE(Login("#" + kId, SimDemo::Signing.ChallengeCode)) << ::testing::PrintToString(ui.Texts());
    // Choosing No, the details are wrong, is what enables Reject here.
    window->ControlAs<QRadioButton>(ctl::NoRadio)->click();
    ASSERT_TRUE(control(ctl::Reject)->isEnabled());

    // The queued true answers the confirmation question asked before the remark is sent.
    ui.QueueAnswer(true);
    e2e::AnswerRejectionDialog("Wrong name", /*type=*/true);
    kit::Click(control(ctl::Reject));

    EXPECT_EQ(ui.Messages(), (std::vector<ScriptedUi::Message>{
                                 {"Do you really want to submit the correction details", MessageIcon::Question},
                                 {"Successfully submitted the Rejection details", MessageIcon::Information}}));
    // 1 marks an accepted rejection; the other tests expect -1 whenever none was accepted.
    EXPECT_EQ(Session().RejectionResult, 1);
    EXPECT_TRUE(Locked());
    // After locking, each listed control stays disabled; streaming the id names the control on
    // failure.
    for (int id : {ctl::YesRadio, ctl::NoRadio, ctl::ProviderList, ctl::TokenPasswordBox, ctl::TermsCheck,
                   ctl::Refresh})
        EXPECT_FALSE(control(id)->isEnabled()) << id;
    const SimState state = sim.state();
    EXPECT_EQ(state.count(kId, "rejections"), 1);
    // The simulator keys its state as app.<id>.rejection.<n>.remark with n counting from 0, so
    // this is the first recorded remark.
    EXPECT_EQ(state.value("app." + kId + ".rejection.0.remark"), "Wrong name");
}

// Each case is one Reject click; all but the last leave the window usable.
TEST_F(Enrolment, RejectionPathsThatDoNotEndTheWorkflow)
{
    ASSERT_TRUE(Login("#" + kId, SimDemo::Signing.ChallengeCode));
    window->ControlAs<QRadioButton>(ctl::NoRadio)->click();

    // answer is nullopt where no confirmation question is expected, as with an empty remark;
    // arrange makes the simulator fail the next SubscriberReject call in the given way.
    struct Case {
        const char* what;
        QString remark;
        std::optional<bool> answer;  // the confirmation question, when asked
        std::function<void()> arrange;
        ScriptedUi::Message shown;
        int sent;  // rejections recorded by the simulator afterwards
    } cases[] = {
        {"empty remark", "", std::nullopt, {}, {"Rejection remarks should be mandatory.", MessageIcon::Error}, 0},
        {"declined", "Wrong name", false, {}, {"Certificate cannot be rejected", MessageIcon::Error}, 0},
        {"refused", "Wrong name", true,
         [&] { sim.fail("SubscriberReject", "failure", "message=Rejection%20window%20closed"); },
         {"Rejection window closed", MessageIcon::Error}, 0},
        {"no reply", "Wrong name", true, [&] { sim.fail("SubscriberReject", "drop"); },
         {"The rejection details could not be submitted. Please check your connection and try again.",
          MessageIcon::Error},
         0},
    };
    // All cases run one after another on the same login, so each must leave Reject enabled and
    // nothing recorded for the next one to start from.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui.Clear();
        if (c.arrange)
            c.arrange();
        if (c.answer)
            ui.QueueAnswer(*c.answer);
        e2e::AnswerRejectionDialog(c.remark);
        kit::Click(control(ctl::Reject));
        const auto messages = ui.Messages();
        // Only the last message is compared, since the confirmation question may come before it.
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back(), c.shown);
        EXPECT_EQ(Session().RejectionResult, -1);
        EXPECT_FALSE(Session().Finished);
        EXPECT_TRUE(control(ctl::Reject)->isEnabled());
        EXPECT_EQ(sim.state().count(kId, "rejections"), c.sent);
    }

    // Escape closes the dialog and sends nothing.
    ui.Clear();
    // The remark is typed and the dialog escaped: no message at all is expected, not even the
    // confirmation question.
    e2e::OnNextDialog<ErrorMsgDlg>([](ErrorMsgDlg* d) {
        d->findChild<QPlainTextEdit*>("remarkEdit")->setPlainText("Wrong name");
        kit::KeyDown(d, Qt::Key_Escape);
    });
    kit::Click(control(ctl::Reject));
    EXPECT_TRUE(ui.Messages().empty());
    EXPECT_EQ(sim.state().count(kId, "rejections"), 0);
    EXPECT_FALSE(Session().Finished);

    // A remark of blanks and line breaks is not empty: it goes out as typed.
    ui.Clear();
    ui.QueueAnswer(true);
    e2e::AnswerRejectionDialog("  \n ");
    kit::Click(control(ctl::Reject));
    EXPECT_TRUE(Locked());
    // The state text escapes line breaks, so "  \n " is stored as "  \\n ".
    EXPECT_EQ(sim.state().value("app." + kId + ".rejection.0.remark"), "  \\n ");  // escaped by the state text
}

// A login whose details were never shown offers nothing to reject, also
// after the window was minimised and restored.
TEST_F(Enrolment, NoRejectionOfDetailsThatWereNeverShown)
{
    // Logins that fail before the details are shown; shown is the one message expected, and
    // arrange makes FetchDNDetails fail for the first case.
    struct Case {
        const char* what;
        std::string id;
        const char* challengeCode;
        std::function<void()> arrange;
        ScriptedUi::Message shown;
    } cases[] = {
        {"details refused", kId, SimDemo::Signing.ChallengeCode,
         [&] { sim.fail("FetchDNDetails", "failure", "message=Application%20is%20on%20hold"); },
         {"Application is on hold", MessageIcon::Error}},
        {"SSL server", SimDemo::SslServer.Id, SimDemo::SslServer.ChallengeCode, {},
         {"Not supported for SSL Server certificates", MessageIcon::Error}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh session so the earlier case's failure carries nothing
        // over.
        StartAfresh();
        ui.Clear();
        if (c.arrange)
            c.arrange();
        ASSERT_FALSE(Login("#" + c.id, c.challengeCode));
        ASSERT_EQ(ui.Messages(), std::vector<ScriptedUi::Message>{c.shown});

        // Minimising and restoring must not bring back the Reject or Download buttons.
        kit::MinimiseAndRestore(*window);
        EXPECT_FALSE(control(ctl::Reject)->isVisible());
        EXPECT_FALSE(control(ctl::Reject)->isEnabled());
        EXPECT_FALSE(control(ctl::Download)->isVisible());

        // Were Reject clickable, the subscriber would confirm a remark here.
        ui.QueueAnswer(true);
        bool dialogOpened = false;
        // Were the dialog to open, this hook would submit a remark and the queued true would
        // confirm it; dialogOpened reveals that.
        e2e::OnNextDialog<ErrorMsgDlg>(
            [&dialogOpened](ErrorMsgDlg* d) {
                dialogOpened = true;
                d->findChild<QPlainTextEdit*>("remarkEdit")->setPlainText("Wrong name");
                d->findChild<QPushButton*>("submitButton")->click();
            },
            50);
        kit::Click(control(ctl::Reject));
        QElapsedTimer clock;
        clock.start();
        // Events are handled for 700 ms so a dialog opened late would still be seen.
        while (clock.elapsed() < 700)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_FALSE(dialogOpened);
        EXPECT_EQ(sim.state().count(c.id, "rejections"), 0);
        EXPECT_EQ(Session().RejectionResult, -1);
    }
}

TEST(RejectionDialog, RemarkStopsAt256Characters)
{
    ErrorMsgDlg dialog;
    auto* edit = dialog.findChild<QPlainTextEdit*>("remarkEdit");
    // 300 characters set at once are cut to the first 256.
    edit->setPlainText(QString(300, 'a'));
    EXPECT_EQ(edit->toPlainText(), QString(256, 'a'));

    // Typing or pasting in the middle of a full box keeps what was there.
    edit->setPlainText(QString(250, 'a') + QString(6, 'z'));
    // With the box full at 256, inserting "XYZ" at position 250 leaves no room, so nothing is
    // inserted and the tail stays as it was.
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(250);
    edit->setTextCursor(cursor);
    edit->insertPlainText("XYZ");
    EXPECT_EQ(edit->toPlainText(), QString(250, 'a') + QString(6, 'z'));
    // At 255 characters there is room for one, so "bcd" typed at the end keeps only "b", giving
    // 256.
    edit->setPlainText(QString(255, 'a'));
    edit->moveCursor(QTextCursor::End);
    edit->insertPlainText("bcd");
    EXPECT_EQ(edit->toPlainText(), QString(255, 'a') + "b");
}
