/*
 * A fixed-size wait dialog whose centred text fills it. Its period comes from the shared wait
 * timings, and Prepare resets the text before every showing.
 */
#include "app/Refreshdialog.h"

#include <QLabel>

#include "app/WaitTimings.h"

Crefreshdialog::Crefreshdialog(QWidget* parent) : TimedWaitDialog(parent)
{
    setFixedSize(280, 90);
    text_ = new QLabel(QStringLiteral("Please wait, Refreshing....."), this);
    text_->setObjectName(QStringLiteral("ctl1078"));
    text_->setProperty("controlId", 1078);
    text_->setAlignment(Qt::AlignCenter);
    // The label covers the whole fixed client area, so AlignCenter centres the text in the dialog.
    text_->setGeometry(0, 0, width(), height());
}

int Crefreshdialog::PeriodMs() const
{
    return waits::RefreshMs;
}

void Crefreshdialog::Prepare()
{
    text_->setText(QStringLiteral("Please wait, Refreshing....."));
}
