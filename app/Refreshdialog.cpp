#include "app/Refreshdialog.h"

#include <QCloseEvent>
#include <QLabel>
#include <QTimerEvent>

#include "app/WaitTimings.h"
#include "resources/Bitmaps.h"

Crefreshdialog::Crefreshdialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Quillet"));
    setWindowIcon(ApplicationIcon());
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(280, 90);
    text_ = new QLabel(QStringLiteral("Please wait, Refreshing....."), this);
    text_->setObjectName(QStringLiteral("ctl1078"));
    text_->setProperty("controlId", 1078);
    text_->setAlignment(Qt::AlignCenter);
    text_->setGeometry(0, 0, width(), height());
}

void Crefreshdialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    text_->setText(QStringLiteral("Please wait, Refreshing....."));
    timer_.start(ScaledWait(waits::RefreshMs), Qt::PreciseTimer, this);
}

void Crefreshdialog::hideEvent(QHideEvent* event)
{
    timer_.stop();
    QDialog::hideEvent(event);
}

void Crefreshdialog::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != timer_.timerId()) {
        QDialog::timerEvent(event);
        return;
    }
    timer_.stop();
    accept();
}

void Crefreshdialog::closeEvent(QCloseEvent* event)
{
    event->ignore();  // no close box; the period ends it
}
