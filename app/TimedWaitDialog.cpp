#include "app/TimedWaitDialog.h"

#include <QCloseEvent>
#include <QTimerEvent>

#include "app/WaitTimings.h"
#include "resources/Bitmaps.h"

TimedWaitDialog::TimedWaitDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Quillet"));
    setWindowIcon(ApplicationIcon());
    // No close box: the dialog ends with its period.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
}

void TimedWaitDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    Prepare();
    timer_.start(ScaledWait(PeriodMs()), Qt::PreciseTimer, this);
}

void TimedWaitDialog::hideEvent(QHideEvent* event)
{
    timer_.stop();
    QDialog::hideEvent(event);
}

void TimedWaitDialog::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != timer_.timerId()) {
        QDialog::timerEvent(event);
        return;
    }
    timer_.stop();
    accept();
}

void TimedWaitDialog::closeEvent(QCloseEvent* event)
{
    // Only the period ends it (Escape still cancels; the callers ignore the
    // result).
    event->ignore();
}
