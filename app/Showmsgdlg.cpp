#include "app/Showmsgdlg.h"

#include <QLabel>
#include <QProgressBar>

#include "session/EnrolmentSession.h"

CShowmsgdlg::CShowmsgdlg(QWidget* parent) : TimedWaitDialog(parent)
{
    setFixedSize(310, 120);

    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("ctl1067"));
    text_->setProperty("controlId", 1067);
    text_->setGeometry(20, 40, 270, 18);
    text_->setAlignment(Qt::AlignCenter);

    // The animation place; a busy bar shows that the program is working.
    busy_ = new QProgressBar(this);
    busy_->setObjectName(QStringLiteral("ctl1036"));
    busy_->setProperty("controlId", 1036);
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setGeometry(84, 73, 128, 14);
}

QString CShowmsgdlg::Text() const
{
    return text_->text();
}

void CShowmsgdlg::Prepare()
{
    text_->setText(Session().WaitDialogMode == 1 ? QStringLiteral("Please wait, processing your request...")
                                                 : QStringLiteral("Downloading Certificate, please wait..."));
    // Screen readers name both by what the program is doing.
    text_->setAccessibleName(text_->text());
    busy_->setAccessibleName(text_->text());
}
