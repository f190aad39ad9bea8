#pragma once
// The wait dialog of the login and the downloads: a text and nothing to
// press; it closes itself when its period has passed.
#include <QBasicTimer>
#include <QDialog>

#include "app/WaitTimings.h"

class QLabel;

class CShowmsgdlg : public QDialog {
    Q_OBJECT
public:
    explicit CShowmsgdlg(QWidget* parent = nullptr);

    // Production period in milliseconds (10000 unless set); tests scale it
    // with SetWaitScale.
    void SetPeriod(int milliseconds) { periodMs_ = milliseconds; }
    int Period() const { return periodMs_; }

    QString Text() const;

    static constexpr int TimerId = 1224;

protected:
    void showEvent(QShowEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* text_;
    QBasicTimer timer_;
    int periodMs_ = waits::DefaultMs;
};
