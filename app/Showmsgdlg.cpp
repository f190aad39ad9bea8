#include "app/Showmsgdlg.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMovie>
#include <QProgressBar>
#include <QTimerEvent>

#include "app/session/EnrolmentSession.h"
#include "resources/Bitmaps.h"

CShowmsgdlg::CShowmsgdlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Quillet"));
    setWindowIcon(ApplicationIcon());
    // No close box: the dialog ends with its period.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(310, 120);

    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("ctl1067"));
    text_->setProperty("controlId", 1067);
    text_->setGeometry(20, 40, 270, 18);
    text_->setAlignment(Qt::AlignCenter);

    // The animation place; a busy bar shows that the program is working.
    auto* busy = new QProgressBar(this);
    busy->setObjectName(QStringLiteral("ctl1036"));
    busy->setProperty("controlId", 1036);
    busy->setAccessibleName(text_->text());
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setGeometry(84, 73, 128, 14);
}

QString CShowmsgdlg::Text() const
{
    return text_->text();
}

void CShowmsgdlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    text_->setText(Session().WaitDialogMode == 1 ? QStringLiteral("Please wait, processing your request...")
                                                 : QStringLiteral("Downloading Certificate, please wait..."));
    text_->setAccessibleName(text_->text());
    timer_.start(ScaledWait(periodMs_), Qt::PreciseTimer, this);
}

void CShowmsgdlg::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != timer_.timerId()) {
        QDialog::timerEvent(event);
        return;
    }
    timer_.stop();
    accept();
}

void CShowmsgdlg::closeEvent(QCloseEvent* event)
{
    // Only the period ends it (Escape still cancels, as the callers ignore
    // the result).
    event->ignore();
}
