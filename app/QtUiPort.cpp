/*
 * Implements the user-interface port with Qt message boxes, a save dialog and the desktop URL
 * opener. Each public call wraps its work in a lambda and passes it to OnGuiThread. On the
 * object's own thread, OnGuiThread runs the lambda directly; from any other thread it hands the
 * lambda over through a blocking queued call and returns the lambda's result. Dialogs are parented
 * to the active modal widget, or else to the active window.
 */
#include "app/QtUiPort.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QThread>
#include <QUrl>

namespace {

const QString kCaption = QStringLiteral("Quillet");

QMessageBox::Icon ToQt(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Error:
        return QMessageBox::Critical;
    case MessageIcon::Question:
        return QMessageBox::Question;
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

QWidget* DialogParent()
{
    // The topmost modal dialog comes first, so a box opened while another dialog runs stacks above
    // it; if there is neither, the parent is null and the box is top-level.
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

}  // namespace

QtUiPort::QtUiPort()
{
    // Lives on the GUI thread, where its queued calls run.
    if (QCoreApplication* app = QCoreApplication::instance())
        moveToThread(app->thread());
}

template <typename F>
auto QtUiPort::OnGuiThread(F&& f) -> decltype(f())
{
    using R = decltype(f());
    // A blocking queued call made from the GUI thread itself would deadlock, so f runs inline
    // there.
    if (QThread::currentThread() == thread())
        return f();
    // Blocks this thread until the GUI thread has run f.
    if constexpr (std::is_void_v<R>) {
        QMetaObject::invokeMethod(this, std::forward<F>(f), Qt::BlockingQueuedConnection);
    } else {
        // R must be default-constructible. The lambda writes the result on the GUI thread while
        // this thread waits, and the reference stays valid because invokeMethod returns only after
        // the lambda has run.
        R result{};
        QMetaObject::invokeMethod(this, [&] { result = f(); }, Qt::BlockingQueuedConnection);
        return result;
    }
}

void QtUiPort::ShowMessage(const std::string& text, MessageIcon icon)
{
    OnGuiThread([&] {
        QMessageBox box(ToQt(icon), kCaption, QString::fromUtf8(text), QMessageBox::Ok, DialogParent());
        box.setTextFormat(Qt::PlainText);  // service texts are shown as they are
        box.exec();
    });
}

bool QtUiPort::AskYesNo(const std::string& text)
{
    return OnGuiThread([&] {
        QMessageBox box(QMessageBox::Question, kCaption, QString::fromUtf8(text),
                        QMessageBox::Yes | QMessageBox::No, DialogParent());
        box.setTextFormat(Qt::PlainText);
        // No is the default, so pressing Enter or escaping the box does not count as a yes.
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    });
}

std::optional<std::string> QtUiPort::AskSaveFileName(const std::string& title, const std::string& suggestedName,
                                                     const std::string& filter)
{
    return OnGuiThread([&]() -> std::optional<std::string> {
        const QString path = QFileDialog::getSaveFileName(DialogParent(), QString::fromUtf8(title),
                                                          QString::fromUtf8(suggestedName), QString::fromUtf8(filter));
        // A cancelled dialog gives an empty path, which is reported as no file chosen.
        if (path.isEmpty())
            return std::nullopt;
        return path.toStdString();
    });
}

bool QtUiPort::OpenUrl(const std::string& url)
{
    return OnGuiThread([&] { return QDesktopServices::openUrl(QUrl(QString::fromUtf8(url))); });
}
