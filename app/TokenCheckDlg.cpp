#include "dialogs/TokenCheckDlg.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

CTokenCheckDlg::CTokenCheckDlg(const QString& report, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Token Check"));
    setObjectName(QStringLiteral("TokenCheckDlg"));
    auto* layout = new QVBoxLayout(this);

    text_ = new QPlainTextEdit(this);
    text_->setObjectName(QStringLiteral("TokenCheckText"));
    text_->setReadOnly(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The report lines up columns of names and paths.
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    text_->setPlainText(report);
    layout->addWidget(text_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton* copy = buttons->addButton(QStringLiteral("Copy"), QDialogButtonBox::ActionRole);
    copy->setObjectName(QStringLiteral("TokenCheckCopy"));
    connect(copy, &QPushButton::clicked, this, &CTokenCheckDlg::CopyReport);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(760, 520);
}

QString CTokenCheckDlg::ReportText() const
{
    return text_->toPlainText();
}

void CTokenCheckDlg::CopyReport()
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text_->toPlainText());
}
