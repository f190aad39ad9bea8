// The Qt port shows real boxes captioned "Quillet", also when a worker
// thread asks while the GUI thread waits in an event loop.
#include <QAbstractButton>
#include <QEventLoop>
#include <QMessageBox>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/QtUiPort.h"
#include "tests/app/WindowTestKit.h"

namespace {

// Filled in by the hook from the box it caught; onGuiThread records whether the hook ran on the
// application's main thread, which the worker test checks.
struct SeenBox {
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool onGuiThread = false;
};

// Answers the next box with `button` and records what it showed.
void AnswerNextBox(SeenBox& seen, QMessageBox::StandardButton button)
{
    // The hook keeps `seen` by reference, so the SeenBox must outlive the box it answers; a modal
    // that is not a QMessageBox is left unanswered and `seen` keeps its defaults.
    kit::OnNextModal([&seen, button](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box)
            return;
        seen = {box->windowTitle(), box->text(), box->icon(), QThread::currentThread() == qApp->thread()};
        // Clicking the chosen standard button ends the box, so the port's call returns with that
        // button as its answer.
        box->button(button)->click();
    });
}

TEST(QtUiPort, ShowsBoxesWithCaptionIconAndPlainText)
{
    QtUiPort port;
    struct Case {
        MessageIcon icon;
        QMessageBox::Icon qt;
    };
    // Each case pairs the port's icon with the Qt icon the box must show; the text, with its tags
    // and non-ASCII letter, must arrive exactly as given.
    for (Case c : {Case{MessageIcon::Error, QMessageBox::Critical}, Case{MessageIcon::None, QMessageBox::NoIcon},
                   Case{MessageIcon::Information, QMessageBox::Information}}) {
        SeenBox seen;
        AnswerNextBox(seen, QMessageBox::Ok);
        port.ShowMessage("<b>Login failed</b> é", c.icon);
        EXPECT_EQ(seen.caption, "Quillet");
        EXPECT_EQ(seen.text, QString::fromUtf8("<b>Login failed</b> é"));
        EXPECT_EQ(seen.icon, c.qt);
    }
    SeenBox seen;
    // AskYesNo returns true for Yes and false for No; the same SeenBox is reused, its icon checked
    // only after the first question.
    AnswerNextBox(seen, QMessageBox::Yes);
    EXPECT_TRUE(port.AskYesNo("Do you really want to Exit?"));
    EXPECT_EQ(seen.icon, QMessageBox::Question);
    AnswerNextBox(seen, QMessageBox::No);
    EXPECT_FALSE(port.AskYesNo("Do you really want to Exit?"));
}

TEST(QtUiPort, AWorkerAsksThroughTheGuiThread)
{
    QtUiPort port;
    SeenBox seen;
    AnswerNextBox(seen, QMessageBox::Yes);

    // Atomic because the worker writes it while the GUI thread reads it afterwards; -1 means the
    // worker never answered.
    std::atomic<int> answer{-1};
    QEventLoop loop;
    std::thread worker([&] {
        answer = port.AskYesNo("Continue?") ? 1 : 0;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // The GUI thread keeps handling events until the worker queues quit; the join then makes sure
    // the worker has finished before answer is read.
    loop.exec();
    worker.join();

    EXPECT_EQ(answer.load(), 1);
    EXPECT_TRUE(seen.onGuiThread);
    EXPECT_EQ(seen.text, "Continue?");
}

}  // namespace
