#pragma once
// The captcha the login shows after every third refused attempt: six random
// characters to type back. The code never leaves the client.
#include <QDialog>

#include <ctime>
#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

// Six characters from the 62 letters and digits. The generator is seeded from
// the clock in whole seconds at every generation, so two generations within
// one second give the same code.
std::string MakeCaptchaCode(std::time_t now);

class Ccaptchdlg : public QDialog {
    Q_OBJECT
public:
    // The dialog's result when the right code was entered (Escape and the
    // close box give QDialog::Rejected).
    static constexpr int Solved = -1;

    using Clock = std::function<std::time_t()>;
    explicit Ccaptchdlg(QWidget* parent = nullptr, Clock clock = {});

    const std::string& ExpectedCode() const { return expected_; }

private:
    void Generate();
    void CheckAnswer();

    Clock clock_;
    std::string expected_;
    QLabel* codeDisplay_ = nullptr;
    QLineEdit* answer_ = nullptr;
    QPushButton* enterButton_ = nullptr;
    QPushButton* refreshButton_ = nullptr;
};
