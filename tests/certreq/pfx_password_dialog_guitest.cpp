// The encryption password dialog, driven through its real widgets offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <vector>

#include "session/EnrolmentSession.h"
#include "session/UiPort.h"
#include "certreq/Validatedownload.h"

namespace {

// Stands in for the UI port. Every message is recorded with its icon, and every question gets a
// negative answer: no to yes/no, no file name, and no URL opened. So nothing in these tests waits
// for a user.
class RecordingUi final : public UiPort {
public:
    // Each ShowMessage call appends one pair in call order. OkChecksInOrder clears the list for
    // each case and expects at most one entry.
    std::vector<std::pair<std::string, MessageIcon>> messages;
    void ShowMessage(const std::string& text, MessageIcon icon) override
    {
        messages.emplace_back(text, icon);
    }
    bool AskYesNo(const std::string&) override { return false; }
    std::optional<std::string> AskSaveFileName(const std::string&, const std::string&,
                                               const std::string&) override
    {
        return std::nullopt;
    }
    bool OpenUrl(const std::string&) override { return false; }
};

// SetUp resets the shared session and installs ui before every test. TearDown passes nullptr back
// to SetUi, so ui, which dies with the fixture, is not left installed.
class PasswordDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetSession();
        SetUi(&ui);
    }
    void TearDown() override { SetUi(nullptr); }

    // Finds the two edits by their object names, so the dialog must keep the names passwordEdit
    // and confirmEdit.
    static void Fill(QDialog& dialog, const QString& password, const QString& confirm)
    {
        dialog.findChild<QLineEdit*>("passwordEdit")->setText(password);
        dialog.findChild<QLineEdit*>("confirmEdit")->setText(confirm);
    }
    RecordingUi ui;
};

}  // namespace

TEST_F(PasswordDialog, OkChecksInOrder)
{
    // message is the one error expected, result is the dialog's result code, and stored is what
    // Session().EncryptionPassword must hold afterwards. Only an empty field ends Rejected. A 5-
    // or 16-character password and a mismatch that differs only in case ("Abcdef"/"abcdef") each
    // show one error and still end Accepted with nothing stored. Only matching passwords of 6 or
    // 15 characters are stored.
    struct Case {
        QString password, confirm;
        const char* message;  // nullptr: none
        int result;
        const char* stored;
    } cases[] = {
        {"", "", "Required columns cannot be empty.  ", QDialog::Rejected, ""},
        {"abcdef", "", "Required columns cannot be empty.  ", QDialog::Rejected, ""},
        {"abcde", "abcde", "Password length should not be less than 6 digit. ", QDialog::Accepted, ""},
        {"abcdefghijklmnop", "abcdefghijklmnop",
         "Password length should not be less than 6 digit. ", QDialog::Accepted, ""},
        {"abcdef", "abcdeg", "Password and confirm password does not match.  ", QDialog::Accepted, ""},
        {"Abcdef", "abcdef", "Password and confirm password does not match.  ", QDialog::Accepted, ""},
        {"abcdef", "abcdef", nullptr, QDialog::Accepted, "abcdef"},
        {"abcdefghijklmno", "abcdefghijklmno", nullptr, QDialog::Accepted, "abcdefghijklmno"},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh session and an empty message list, so a password stored by
        // an earlier case cannot satisfy a later case's stored check.
        ResetSession();
        ui.messages.clear();
        Validatedownload dialog;
        dialog.show();
        Fill(dialog, c.password, c.confirm);
        dialog.findChild<QPushButton*>("okButton")->click();
        SCOPED_TRACE(c.password.toStdString() + "/" + c.confirm.toStdString());
        // Every case expects the dialog to be hidden after OK, errors included. Only the result
        // code and the stored password tell the outcomes apart.
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), c.result);
        if (c.message) {
            ASSERT_EQ(ui.messages.size(), 1u);
            EXPECT_EQ(ui.messages[0].first, c.message);
            EXPECT_EQ(ui.messages[0].second, MessageIcon::Error);
        } else {
            EXPECT_TRUE(ui.messages.empty());
        }
        EXPECT_EQ(Session().EncryptionPassword, c.stored);
    }
}

TEST_F(PasswordDialog, SpaceBarTypesNothingAndFieldsStopAt24)
{
    Validatedownload dialog;
    dialog.show();
    auto* edit = dialog.findChild<QLineEdit*>("passwordEdit");
    edit->setFocus();
    // a, space and b are sent to the password edit, and the expected text is "ab": the space is
    // dropped.
    for (auto [key, text] : {std::pair{Qt::Key_A, "a"}, std::pair{Qt::Key_Space, " "},
                             std::pair{Qt::Key_B, "b"}}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString::fromLatin1(text));
        QApplication::sendEvent(edit, &press);
    }
    EXPECT_EQ(edit->text(), "ab");

    // The space bar does not press a focused button either.
    auto* cancel = dialog.findChild<QPushButton*>("cancelButton");
    cancel->setFocus();
    // Both press and release are sent, because a push button clicks on the release of the space
    // key. The dialog staying visible shows that Cancel did not fire.
    for (auto type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent ev(type, Qt::Key_Space, Qt::NoModifier, " ");
        QApplication::sendEvent(cancel, &ev);
    }
    EXPECT_TRUE(dialog.isVisible());

    // 30 characters are set and 24 are expected, so the edit's length limit also applies to text
    // set in code, not only to typing.
    edit->setText(QString(30, 'x'));
    EXPECT_EQ(edit->text().size(), 24);
}

// Ask() lets the download go on only after OK with an accepted password.
TEST_F(PasswordDialog, AskGoesOnOnlyWithAnAcceptedPassword)
{
    // Ask blocks in a modal loop until the dialog closes, so the answer is queued first on a
    // zero-delay timer. The timer fires inside that loop, finds the active modal dialog, fills
    // both fields and clicks OK or Cancel.
    auto answer = [](const QString& pw, const QString& confirm, bool cancel) {
        QTimer::singleShot(0, [=] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            Fill(*dialog, pw, confirm);
            dialog->findChild<QPushButton*>(cancel ? "cancelButton" : "okButton")->click();
        });
    };
    answer("secret1", "secret1", false);
    EXPECT_TRUE(Validatedownload::Ask(nullptr));
    EXPECT_EQ(Session().EncryptionPassword, "secret1");

    // Cleared so that the empty check after Cancel shows that Cancel stored nothing.
    Session().EncryptionPassword.clear();
    answer("secret1", "secret1", true);
    EXPECT_FALSE(Validatedownload::Ask(nullptr));
    EXPECT_EQ(Session().EncryptionPassword, "");

    // A 5-character password closes the dialog through OK, yet Ask returns false, matching the
    // table, where a length error ends Accepted with nothing stored.
    answer("short", "short", false);
    EXPECT_FALSE(Validatedownload::Ask(nullptr));
}
