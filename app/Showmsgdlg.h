#pragma once
// The wait dialog of the login and the downloads: a text and nothing to
// press; it closes itself when its period has passed.
#include "app/TimedWaitDialog.h"
#include "app/WaitTimings.h"

class QLabel;
class QProgressBar;

class CShowmsgdlg : public TimedWaitDialog {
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
    int PeriodMs() const override { return periodMs_; }
    void Prepare() override;

private:
    QLabel* text_;
    QProgressBar* busy_;
    int periodMs_ = waits::DefaultMs;
};
