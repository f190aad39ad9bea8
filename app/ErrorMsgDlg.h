#pragma once
// The rejection dialog: the subscriber states why the DN details are wrong
// and, after a confirmation question, the remark goes to the service.
// The outcome is left in Session().RejectionResult (1 accepted, -1 not).
#include <QDialog>

class QPlainTextEdit;
class QPushButton;

class ErrorMsgDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int MaxRemarkLength = 256;

    explicit ErrorMsgDlg(QWidget* parent = nullptr);

private:
    void OnSubmit();
    void LimitRemark();

    QPlainTextEdit* remark_;
    QPushButton* submit_;
};
