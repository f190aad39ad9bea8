#pragma once
// A wait dialog: a caption, a text and nothing to press. It closes itself when
// its period has passed (scaled by the test seam of WaitTimings) and ignores
// the close box; showing it again starts the period anew.
#include <QBasicTimer>
#include <QDialog>

class TimedWaitDialog : public QDialog {
    Q_OBJECT
public:
    explicit TimedWaitDialog(QWidget* parent = nullptr);

protected:
    // The production period in milliseconds for the showing about to start.
    virtual int PeriodMs() const = 0;
    // Called on every showing before the period starts (texts that depend on
    // the session's state at that moment).
    virtual void Prepare() {}

    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QBasicTimer timer_;
};
