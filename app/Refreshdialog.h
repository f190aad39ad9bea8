#pragma once
// The wait dialog of a token-list refresh: "Please wait, Refreshing....."
// for five seconds. It lives on the GUI thread; the listing's work may run
// elsewhere meanwhile.
#include "app/TimedWaitDialog.h"

class QLabel;

class Crefreshdialog : public TimedWaitDialog {
    Q_OBJECT
public:
    explicit Crefreshdialog(QWidget* parent = nullptr);

    static constexpr int TimerId = 1224;

protected:
    int PeriodMs() const override;
    void Prepare() override;

private:
    QLabel* text_;
};
