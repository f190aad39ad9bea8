// The main window's own commands: exit question, about box, website, mail,
// terms, the keyboard filter and the size-change rules.
#include <QCloseEvent>
#include <QKeyEvent>
#include <QUrl>
#include <QWindowStateChangeEvent>

#include "app/QuilletDlg.h"
#include "session/EnrolmentSession.h"
#include "session/UiPort.h"
#include "dialogs/AboutDlg.h"
#include "dialogs/ProductSettings.h"
#include "dialogs/Readmoredlg.h"

namespace {
constexpr int kCtrlVirtualKey = 17;
}

bool CQuilletiDlg::KeySeen::IsPropagationOf(const KeySeen& next) const
{
    // Events live on the stack, so a new one may reuse an address; the type,
    // key and time stamp tell a new key from the same one travelling up.
    return event == next.event && type == next.type && key == next.key && timestamp == next.timestamp &&
           receiver && next.receiver && next.receiver != receiver && next.receiver->isAncestorOf(receiver);
}

void CQuilletiDlg::ExitCommand()
{
    if (Ui().AskYesNo("Do you really want to Exit?"))
        EndProgram();
}

void CQuilletiDlg::EndProgram()
{
    exitConfirmed_ = true;
    done(QDialog::Accepted);
}

void CQuilletiDlg::reject()
{
    ExitCommand();
}

void CQuilletiDlg::closeEvent(QCloseEvent* event)
{
    if (exitConfirmed_) {
        QDialog::closeEvent(event);
        return;
    }
    event->ignore();
    ExitCommand();
}

void CQuilletiDlg::AboutCommand()
{
    CAboutDlg about(Session().ScreenDpi, this);
    about.exec();
}

void CQuilletiDlg::GoToWebsiteCommand()
{
    Ui().OpenUrl(product::WebsiteUrl);
}

void CQuilletiDlg::MailCommand()
{
    // A well-formed mailto address: the subject goes in the query, with no
    // blanks around the question mark.
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(QString::fromUtf8(product::SupportEmail));
    url.setQuery(QStringLiteral("subject=Quillet"));
    Ui().OpenUrl(url.toString(QUrl::FullyEncoded).toStdString());
}

void CQuilletiDlg::ReadMoreCommand()
{
    Readmoredlg terms(this);
    terms.exec();
}

// ---------------------------------------------------------------------------
// Keyboard filter: sees every key of the window and its controls before they
// handle it.

bool CQuilletiDlg::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // A text set by a flow asks for a new layout: give it room again.
    if (type == QEvent::LayoutRequest && watched == Surface())
        FitTexts();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::FocusIn &&
        type != QEvent::FocusOut)
        return QDialog::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this)
        return QDialog::eventFilter(watched, event);

    if (type == QEvent::FocusIn || type == QEvent::FocusOut) {
        if (widget == Control(ctl::ApplicationIdBox))
            Session().CtrlKeyDown = -1;
        return QDialog::eventFilter(watched, event);
    }

    // An unhandled key travels on to the parents of its receiver, and every
    // step passes this filter again; act on it once, at the first receiver.
    auto* key = static_cast<QKeyEvent*>(event);
    const KeySeen seen{key, key->type(), key->key(), key->timestamp(), widget};
    if (lastKey_.IsPropagationOf(seen))
        return false;
    lastKey_ = seen;
    return FilterKey(watched, key);
}

bool CQuilletiDlg::FilterKey(QObject*, QKeyEvent* key)
{
    EnrolmentSession& s = Session();
    if (key->type() == QEvent::KeyRelease) {
        if (s.CtrlKeyDown == kCtrlVirtualKey && !key->isAutoRepeat())
            s.CtrlKeyDown = -1;
        return false;
    }

    switch (key->key()) {
    case Qt::Key_F2:
        AboutCommand();
        return true;
    case Qt::Key_F7:
        ProxySettingsCommand();
        return true;
    case Qt::Key_F3:
        GoToWebsiteCommand();
        return false;
    case Qt::Key_F8:
        TestConnectionCommand();
        return false;
    case Qt::Key_Control:
        s.CtrlKeyDown = kCtrlVirtualKey;
        return false;
    case Qt::Key_E:
        if (s.CtrlKeyDown == kCtrlVirtualKey) {
            s.CtrlKeyDown = -1;
            ExitCommand();
            return true;
        }
        return false;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        // No box takes a blank; Enter and Escape do nothing.
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// Size changes

void CQuilletiDlg::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    const auto old = static_cast<QWindowStateChangeEvent*>(event)->oldState();
    QWidget* download = Control(ctl::Download);
    QWidget* reject = Control(ctl::Reject);
    if (isMinimized()) {
        download->hide();
        reject->hide();
    } else if (isMaximized()) {
        // Only the confirmation screen has these images; the login and final
        // screens keep them hidden.
        if (screen_ == Screen::Confirmation) {
            download->show();
            reject->show();
            download->update();
            reject->update();
        }
    } else if (old & (Qt::WindowMinimized | Qt::WindowMaximized)) {
        OnRestored();
    }
}

void CQuilletiDlg::OnRestored()
{
    // Download and Reject belong to the confirmation screen alone. The flags
    // cannot tell the screens apart: a login whose DN fetch (or the SSL-server
    // check) was refused leaves LoggedIn set on the login screen, and a
    // Reject shown there would reject details the subscriber never saw.
    if (screen_ != Screen::Confirmation)
        return;
    const EnrolmentSession& s = Session();
    if (s.Finished) {
        LockWorkflowControls();
    } else if (s.DnAccepted) {
        // Also after a Download click that did not end the workflow (it
        // clears LoggedIn): Download may be clicked again.
        SetDownloadUsable(true);
        SetRejectUsable(false);
    } else {
        SetDownloadUsable(false);
        SetRejectUsable(!RejectBlockedByCombo());
    }
    Control(ctl::Download)->show();
    Control(ctl::Reject)->show();
}
