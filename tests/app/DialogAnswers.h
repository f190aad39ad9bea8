#pragma once
// Answers to the dialogs a window test meets on its way, given from a timer
// while the dialog runs modally: the encryption password dialog and the
// rejection dialog; and pictures of what a test drives, when asked for.
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>

#include "app/ErrorMsgDlg.h"
#include "certreq/Validatedownload.h"
#include "tests/app/WindowTestKit.h"

namespace e2e {

// Runs `action` on the next modal dialog of type T (wait dialogs that open
// first are passed over). Gives up after about ten seconds, so a dialog that
// never comes fails the test instead of hanging it.
template <typename T>
void OnNextDialog(std::function<void(T*)> action, int attempts = 1000)
{
    QTimer::singleShot(10, [action, attempts] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget()))
            action(dialog);
        else if (attempts > 0)
            OnNextDialog<T>(action, attempts - 1);
    });
}

// scripts/screenshots.sh sets QUILLET_SCREENSHOT_DIR: the tests then save
// pictures of what they drive (<dir>/<name>.png).
inline void Snap(QWidget* widget, const char* name)
{
    const QByteArray dir = qgetenv("QUILLET_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QApplication::processEvents();
    widget->grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
}

// Answers the encryption password dialog with OK.
inline void AnswerPasswordDialog(const QString& password, const QString& confirm)
{
    OnNextDialog<Validatedownload>([password, confirm](Validatedownload* d) {
        d->findChild<QLineEdit*>("passwordEdit")->setText(password);
        d->findChild<QLineEdit*>("confirmEdit")->setText(confirm);
        Snap(d, "encryption-password-dialog");
        d->findChild<QPushButton*>("okButton")->click();
    });
}

// Puts a remark into the rejection dialog (typed key by key when `type`,
// so that key filters see it) and presses Submit.
inline void AnswerRejectionDialog(const QString& remark, bool type = false)
{
    OnNextDialog<ErrorMsgDlg>([remark, type](ErrorMsgDlg* d) {
        auto* edit = d->findChild<QPlainTextEdit*>("remarkEdit");
        if (type) {
            edit->setFocus();
            kit::Type(edit, remark);
        } else {
            edit->setPlainText(remark);
        }
        d->findChild<QPushButton*>("submitButton")->click();
    });
}

}  // namespace e2e
