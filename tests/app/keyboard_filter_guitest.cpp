// The main window's keyboard filter: shortcuts, the Ctrl+E exit question and
// the keys it swallows.
#include <QLineEdit>
#include <gtest/gtest.h>

#include "app/QuilletDlg.h"
#include "app/ScreenDpi.h"
#include "session/EnrolmentSession.h"
#include "dialogs/AboutDlg.h"
#include "dialogs/ProductSettings.h"
#include "tests/app/WindowTestKit.h"
#include "tests/support/ScriptedUi.h"

namespace {

// Each test starts from a reset session and a shown main window at a forced 96 DPI. TearDown
// clears the override so the DPI does not carry into later tests.
class KeyboardFilter : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetSession();
        SetScreenDpiOverride(96);
        window_.show();
        // Control 1000 is the box the tests type into and send keys to. Later tests also fetch
        // control 1001 as a second box.
        idBox_ = window_.ControlAs<QLineEdit>(1000);
    }
    void TearDown() override { SetScreenDpiOverride(std::nullopt); }

    // Counts the questions put through the scripted UI. Without a queued answer the window stays
    // open, as the first test expects.
    int ExitQuestions() const { return ui_.QuestionsAsked(); }

    ScriptedUi ui_;
    CQuilletiDlg window_;
    QLineEdit* idBox_ = nullptr;
};

TEST_F(KeyboardFilter, CtrlThenEAsksToExit)
{
    kit::KeyDown(idBox_, Qt::Key_Control, Qt::ControlModifier);
    // Ctrl on its own only records itself in the session, as 17. The following E raises the
    // question, and CtrlKeyDown is back at -1 afterwards.
    EXPECT_EQ(Session().CtrlKeyDown, 17);
    kit::KeyDown(idBox_, Qt::Key_E, Qt::ControlModifier, QString(QChar(5)));
    EXPECT_EQ(ExitQuestions(), 1);
    EXPECT_EQ(Session().CtrlKeyDown, -1);
    EXPECT_TRUE(window_.isVisible());  // answered No

    // E alone, and E after Ctrl was released, do nothing.
    kit::KeyDown(idBox_, Qt::Key_E, Qt::NoModifier, "e");
    // Releasing Ctrl before E drops the pending Ctrl, so this E is typed as text like the plain
    // one before it, giving "ee".
    kit::KeyDown(idBox_, Qt::Key_Control, Qt::ControlModifier);
    kit::KeyUp(idBox_, Qt::Key_Control);
    kit::KeyDown(idBox_, Qt::Key_E, Qt::NoModifier, "e");
    EXPECT_EQ(ExitQuestions(), 1);
    EXPECT_EQ(idBox_->text(), "ee");

    // Yes closes the window.
    ui_.QueueAnswer(true);
    // This round sends the keys to the window rather than the box, so the shortcut works at window
    // level too.
    kit::KeyDown(&window_, Qt::Key_Control, Qt::ControlModifier);
    kit::KeyDown(&window_, Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(ExitQuestions(), 2);
    EXPECT_FALSE(window_.isVisible());
}

TEST_F(KeyboardFilter, LeavingTheApplicationIdBoxCancelsCtrl)
{
    // Sets the flag as if Ctrl were held. A focus-out on the ID box must clear it, so that an E
    // pressed later elsewhere cannot complete Ctrl+E.
    Session().CtrlKeyDown = 17;
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(idBox_, &out);
    EXPECT_EQ(Session().CtrlKeyDown, -1);
}

TEST_F(KeyboardFilter, NoBoxTakesABlankAndEnterOrEscapeDoNothing)
{
    // Blanks are dropped as they are typed: "12 34" becomes "1234", and " a b" in the second box
    // becomes "ab".
    kit::Type(idBox_, "12 34");
    EXPECT_EQ(idBox_->text(), "1234");
    auto* code = window_.ControlAs<QLineEdit>(1001);
    kit::Type(code, " a b");
    EXPECT_EQ(code->text(), "ab");

    // Each key goes to both the box and the window. None of them may close the window or raise the
    // exit question.
    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        kit::KeyDown(idBox_, key);
        kit::KeyDown(&window_, key);
    }
    EXPECT_TRUE(window_.isVisible());
    EXPECT_EQ(ExitQuestions(), 0);
}

TEST_F(KeyboardFilter, F3OpensTheWebsiteOnceAndF2TheAboutBox)
{
    // F3 goes on to normal handling, climbing from the box to the window;
    // the website still opens once.
    kit::KeyDown(idBox_, Qt::Key_F3);
    EXPECT_EQ(ui_.OpenedUrls(), std::vector<std::string>{product::WebsiteUrl});

    QString opened;
    // Records the next modal's title and accepts it only when it is the About box, so the F2 call
    // below returns instead of staying in the dialog's loop.
    kit::OnNextModal([&](QWidget* modal) {
        opened = modal->windowTitle();
        if (qobject_cast<CAboutDlg*>(modal))
            static_cast<QDialog*>(modal)->accept();
    });
    EXPECT_TRUE(kit::KeyDown(idBox_, Qt::Key_F2));
    EXPECT_EQ(opened, "About Quillet");
}

}  // namespace
