#include "app/ErrorMsgDlg.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>
#include <exception>

#include "session/EnrolmentSession.h"
#include "session/UiPort.h"
#include "log/Log.h"
#include "resources/Bitmaps.h"
#include "service/DownloadCalls.h"

namespace {
// Shown when the service gives no reason (no reply, or an empty one), so a
// failed submission never appears as an empty box.
constexpr const char* NoReplyMessage =
    "The rejection details could not be submitted. Please check your connection and try again.";
}  // namespace

ErrorMsgDlg::ErrorMsgDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Quillet"));
    setWindowIcon(ApplicationIcon());
    setModal(true);

    auto* label = new QLabel(QStringLiteral("Enter the reason for rejection:"), this);
    remark_ = new QPlainTextEdit(this);
    remark_->setObjectName(QStringLiteral("remarkEdit"));
    remark_->setTabChangesFocus(true);
    remark_->setMinimumSize(340, 110);
    submit_ = new QPushButton(QStringLiteral("Submit"), this);
    submit_->setObjectName(QStringLiteral("submitButton"));
    submit_->setAutoDefault(false);
    submit_->setCursor(Qt::PointingHandCursor);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(remark_);
    layout->addWidget(submit_, 0, Qt::AlignHCenter);

    connect(remark_, &QPlainTextEdit::textChanged, this, &ErrorMsgDlg::LimitRemark);
    connect(submit_, &QPushButton::clicked, this, &ErrorMsgDlg::OnSubmit);
}

// The box holds at most MaxRemarkLength characters: what goes beyond is the
// text just typed or pasted before the cursor, and that is dropped.
void ErrorMsgDlg::LimitRemark()
{
    const QString text = remark_->toPlainText();
    const int excess = static_cast<int>(text.size()) - MaxRemarkLength;
    if (excess <= 0)
        return;
    QTextCursor cursor = remark_->textCursor();
    int end = cursor.position();
    int start = end - excess;
    if (start < 0) {
        start = MaxRemarkLength;
        end = static_cast<int>(text.size());
    }
    // Never split a surrogate pair.
    if (start > 0 && text.at(start).isLowSurrogate())
        --start;
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    remark_->setTextCursor(cursor);
}

void ErrorMsgDlg::OnSubmit()
{
    // Every path closes the dialog; a new Reject click builds a new one.
    const QString remark = remark_->toPlainText();
    if (remark.isEmpty()) {
        Ui().ShowMessage("Rejection remarks should be mandatory.", MessageIcon::Error);
        reject();
        return;
    }
    if (!Ui().AskYesNo("Do you really want to submit the correction details")) {
        Ui().ShowMessage("Certificate cannot be rejected", MessageIcon::Error);
        reject();
        return;
    }

    std::string result;
    try {
        result = CallSubscriberReject(remark.toStdWString());
    } catch (const std::exception& e) {
        LogInfoText(std::string("Rejection failed : ") + e.what());
        result.clear();
    }
    if (result.find("Success") != std::string::npos) {
        Session().RejectionResult = 1;
        Ui().ShowMessage("Successfully submitted the Rejection details", MessageIcon::Information);
        accept();
        return;
    }
    Session().RejectionResult = -1;
    Ui().ShowMessage(result.empty() ? NoReplyMessage : result, MessageIcon::Error);
    reject();
}
