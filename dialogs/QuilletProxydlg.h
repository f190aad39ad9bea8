#pragma once
// The proxy settings dialog: an HTTP proxy (dotted IPv4 address, port, and an
// optional user name and password) for the calls to the certificate service.
// Saved values live in the process-wide ProxySettings only; the dialog opens
// empty every time.
#include <QDialog>

#include <optional>
#include <string>

class QLineEdit;

// A dotted IPv4 address: four pieces of digits, each of value 255 at most.
// A run of dots counts as one separator and dots at either end are ignored,
// so "1..2.3.4" and "1.2.3.4." are accepted; so is "0255.1.1.1".
bool IsValidProxyAddress(const std::string& address);

// The port text read as a decimal integer from its start (leading blanks and
// a sign allowed, trailing text ignored, as strtol reads it). Nothing when the
// text does not begin with a number or the number is not a TCP port or below
// (0 and negative values mean "no proxy" and are kept).
std::optional<int> ParseProxyPort(const std::string& port);

class CQuilletProxydlg : public QDialog {
    Q_OBJECT
public:
    explicit CQuilletProxydlg(QWidget* parent = nullptr);
    // Empties the password box, so that its text does not outlive the dialog.
    ~CQuilletProxydlg() override;

    // Checks the fields and stores them in ProxySettings (image button 1052).
    void Save();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLineEdit* address_ = nullptr;
    QLineEdit* port_ = nullptr;
    QLineEdit* userName_ = nullptr;
    QLineEdit* password_ = nullptr;
};
