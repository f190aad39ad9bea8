#pragma once
// The password dialog for an encryption certificate: the subscriber chooses
// the password that will protect the PKCS#12 file the service makes.
#include <QDialog>
#include <string_view>

class QLineEdit;
class QPushButton;

// What pressing OK leads to, for the two texts as typed (UTF-8).
struct EncryptionPasswordCheck {
    bool Accepted = false;  // the password may be used
    bool DialogOk = true;   // the dialog's result (Cancel only for empty fields)
    const char* Message = nullptr;  // error message to show, if any
};
EncryptionPasswordCheck CheckEncryptionPasswords(std::string_view password, std::string_view confirm);

class Validatedownload : public QDialog {
    Q_OBJECT
public:
    explicit Validatedownload(QWidget* parent = nullptr);

    // Shows the dialog modally. True when the download may go on: the
    // dialog ended with OK and EncryptionPassword holds a password.
    static bool Ask(QWidget* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnOk();

    QLineEdit* password_;
    QLineEdit* confirm_;
    QPushButton* ok_;
    QPushButton* cancel_;
};
