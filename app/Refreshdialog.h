#pragma once
// The wait dialog of a token-list refresh: "Please wait, Refreshing....."
// for five seconds. It lives on the GUI thread; the listing's work may run
// elsewhere meanwhile.
#include <QBasicTimer>
#include <QDialog>

class QLabel;

class Crefreshdialog : public QDialog {
    Q_OBJECT
public:
    explicit Crefreshdialog(QWidget* parent = nullptr);

    static constexpr int TimerId = 1224;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* text_;
    QBasicTimer timer_;
};
