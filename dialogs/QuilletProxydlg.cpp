/*
 * Builds the modal proxy dialog, checks its two required fields and writes all four into the
 * process-wide proxy settings. Save reads the address and port text and checks them with
 * IsValidProxyAddress and ParseProxyPort. Only when both pass does it overwrite the shared
 * settings, which the version check's route reads on its next run; otherwise it shows an error and
 * changes nothing. The password is read into secret text, and its box is emptied when the dialog
 * is destroyed. Return and Enter dismiss the dialog without saving.
 */
#include "dialogs/QuilletProxydlg.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "session/UiPort.h"
#include "certreq/SecretEntry.h"
#include "resources/Bitmaps.h"
#include "service/ProxySettings.h"

namespace {

constexpr const char* kInvalidInput = "You are not enterd valid IP Address or Port Number.";

// The field's text as UTF-8 bytes, the form that the validators and the settings take.
std::string Text(const QLineEdit* edit)
{
    return edit->text().toUtf8().toStdString();
}

}  // namespace

bool IsValidProxyAddress(const std::string& address)
{
    int pieces = 0;
    size_t i = 0;
    while (i < address.size()) {
        if (address[i] == '.') {
            ++i;
            continue;
        }
        int value = 0;
        for (; i < address.size() && address[i] != '.'; ++i) {
            const char c = address[i];
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + (c - '0');
            // Checked after every digit, so a long run of digits fails before value can grow past
            // 2559.
            if (value > 255)
                return false;
        }
        if (++pieces > 4)
            return false;
    }
    return pieces == 4;
}

std::optional<int> ParseProxyPort(const std::string& port)
{
    const char* begin = port.c_str();
    char* end = nullptr;
    // Cleared so that the ERANGE tested below can only come from this strtol call.
    errno = 0;
    const long value = std::strtol(begin, &end, 10);
    // end == begin means strtol read no number, as with an empty box or "abc"; "8080x" passes with
    // 8080.
    if (end == begin)
        return std::nullopt;
    // The transport takes the port as a 16-bit number: anything larger would
    // silently connect to another port.
    if (errno == ERANGE || value > 65535 || value < INT_MIN)
        return std::nullopt;
    // The checks above keep value within int's range, so this cast cannot change it.
    return static_cast<int>(value);
}

CQuilletProxydlg::CQuilletProxydlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Quillet"));
    setWindowIcon(ApplicationIcon());
    setModal(true);

    address_ = new QLineEdit(this);
    address_->setObjectName(QStringLiteral("proxyAddress"));
    port_ = new QLineEdit(this);
    port_->setObjectName(QStringLiteral("proxyPort"));
    userName_ = new QLineEdit(this);
    userName_->setObjectName(QStringLiteral("proxyUserName"));
    password_ = new QLineEdit(this);
    password_->setObjectName(QStringLiteral("proxyPassword"));
    password_->setEchoMode(QLineEdit::Password);  // a secret is never shown

    auto* status = new QLabel(QStringLiteral("Established Internet Connection"), this);
    status->setObjectName(QStringLiteral("connectionStatus"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Proxy IP*"), address_);
    form->addRow(QStringLiteral("Port*"), port_);
    form->addRow(QStringLiteral("User Name"), userName_);
    form->addRow(QStringLiteral("Password"), password_);

    auto* save = new QPushButton(QStringLiteral("Save"), this);
    save->setObjectName(QStringLiteral("saveButton"));
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    for (QPushButton* button : {save, close})
        button->setAutoDefault(false);  // Return closes the dialog, see keyPressEvent
    connect(save, &QPushButton::clicked, this, &CQuilletProxydlg::Save);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(save);
    buttons->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(status);
    layout->addSpacing(8);
    layout->addLayout(form);
    layout->addStretch();
    layout->addLayout(buttons);

    // Screens above 96 logical DPI get the larger size.
    if (logicalDpiX() <= 96)
        resize(295, 245);
    else
        resize(360, 250);
}

CQuilletProxydlg::~CQuilletProxydlg()
{
    ClearSecretEdit(*password_);
}

void CQuilletProxydlg::keyPressEvent(QKeyEvent* event)
{
    // Return ends the dialog like Escape: nothing is saved.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        reject();
        return;
    }
    // Every other key, Escape included, keeps QDialog's handling, and QDialog rejects on Escape.
    QDialog::keyPressEvent(event);
}

void CQuilletProxydlg::Save()
{
    const std::string address = Text(address_);
    const std::optional<int> port = ParseProxyPort(Text(port_));
    // Both fields are checked before anything is written, so a failed save leaves the previous
    // settings as they were.
    if (!IsValidProxyAddress(address) || !port) {
        Ui().ShowMessage(kInvalidInput, MessageIcon::Error);
        return;
    }
    // Each save replaces all four values; they are never written anywhere.
    ProxySettings& settings = TheProxySettings();
    settings.Host = address;
    settings.Port = *port;
    // An empty user name is stored as it is, and the version check then sends no
    // Proxy-Authorization header.
    settings.UserName = Text(userName_);
    // Unlike the other three fields, the password is read through Utf8SecretFromEdit into secret
    // text rather than through Text.
    settings.Password = Utf8SecretFromEdit(*password_);
    Ui().ShowMessage("Settings saved successfully", MessageIcon::None);
}
