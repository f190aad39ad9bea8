#pragma once
// The token check report in a window: the text only, read-only and
// selectable, with a Copy button that puts all of it on the clipboard.
#include <QDialog>

class QPlainTextEdit;

class CTokenCheckDlg : public QDialog {
    Q_OBJECT
public:
    explicit CTokenCheckDlg(const QString& report, QWidget* parent = nullptr);

    QString ReportText() const;
    // Puts the whole report on the clipboard.
    void CopyReport();

private:
    QPlainTextEdit* text_ = nullptr;
};
