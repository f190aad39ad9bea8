/*
 * Provides the modal dialog in which the subscriber types and confirms the password for an
 * encryption certificate, along with the check of the two texts. OnOk reads both edits as UTF-8
 * secrets and clears the edits. It then runs CheckEncryptionPasswords, shows any message, stores
 * the confirmed password in the session when it is accepted, and closes the dialog. Ask runs the
 * dialog and succeeds only when the dialog ended Accepted and the session holds a password.
 */
#include "certreq/Validatedownload.h"

#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "session/EnrolmentSession.h"
#include "session/UiPort.h"
#include "certreq/SecretEntry.h"

namespace {
// Typing stops at 24 characters, which is more than the 15-byte limit, so an over-long password
// still reaches the check and gets its message rather than being cut short silently.
constexpr int MaxTypedLength = 24;
// The limits count UTF-8 bytes, not characters: five three-byte characters make 15 bytes and fit,
// while six make 18 and do not.
constexpr std::size_t MinPasswordBytes = 6;
constexpr std::size_t MaxPasswordBytes = 15;
}  // namespace

EncryptionPasswordCheck CheckEncryptionPasswords(std::string_view password, std::string_view confirm)
{
    EncryptionPasswordCheck check;
    // Empty fields are the only case that sets DialogOk to false; every other outcome ends the
    // dialog as Accepted, whether or not the password was accepted.
    if (password.empty() || confirm.empty()) {
        check.DialogOk = false;
        check.Message = "Required columns cannot be empty.  ";
        return check;
    }
    auto badLength = [](std::string_view s) {
        return s.size() < MinPasswordBytes || s.size() > MaxPasswordBytes;
    };
    if (badLength(password) || badLength(confirm)) {
        check.Message = "Password length should not be less than 6 digit. ";
        return check;
    }
    if (password != confirm) {
        check.Message = "Password and confirm password does not match.  ";
        return check;
    }
    check.Accepted = true;
    return check;
}

Validatedownload::Validatedownload(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Enter password for Encryption Certificate"));
    setModal(true);

    password_ = new QLineEdit(this);
    password_->setObjectName(QStringLiteral("passwordEdit"));
    confirm_ = new QLineEdit(this);
    confirm_->setObjectName(QStringLiteral("confirmEdit"));
    for (QLineEdit* edit : {password_, confirm_}) {
        edit->setEchoMode(QLineEdit::Password);
        edit->setMaxLength(MaxTypedLength);
        edit->setMinimumWidth(180);
    }

    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setObjectName(QStringLiteral("okButton"));
    ok_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    ok_->setAutoDefault(true);
    cancel_->setAutoDefault(false);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Enter Password"), password_);
    form->addRow(QStringLiteral("Confirm Password"), confirm_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    // The space bar types nothing and presses no button anywhere in the dialog.
    for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(password_),
                       static_cast<QWidget*>(confirm_), static_cast<QWidget*>(ok_),
                       static_cast<QWidget*>(cancel_)})
        w->installEventFilter(this);

    connect(ok_, &QPushButton::clicked, this, &Validatedownload::OnOk);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

bool Validatedownload::eventFilter(QObject* watched, QEvent* event)
{
    // ShortcutOverride is filtered too, so a space cannot fire a shortcut; returning true keeps
    // the event from the watched widget, so a focused button is not pressed.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease ||
        event->type() == QEvent::ShortcutOverride) {
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void Validatedownload::OnOk()
{
    const SecretText password = Utf8SecretFromEdit(*password_);
    const SecretText confirm = Utf8SecretFromEdit(*confirm_);
    // The dialog closes below: the boxes are emptied before they go.
    ClearSecretEdit(*password_);
    ClearSecretEdit(*confirm_);
    const EncryptionPasswordCheck check = CheckEncryptionPasswords(password.view(), confirm.view());
    if (check.Message)
        Ui().ShowMessage(check.Message, MessageIcon::Error);
    if (check.Accepted)
        Session().EncryptionPassword = confirm.Copy();
    // The dialog closes whatever the checks found.
    done(check.DialogOk ? QDialog::Accepted : QDialog::Rejected);
}

bool Validatedownload::Ask(QWidget* parent)
{
    Validatedownload dialog(parent);
    const bool ok = dialog.exec() == QDialog::Accepted;
    // An Accepted result alone is not enough, because a failed length or match check also ends
    // Accepted; the stored session password decides.
    return ok && !Session().EncryptionPassword.empty();
}
