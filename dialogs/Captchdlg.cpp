#include "dialogs/Captchdlg.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <random>

#include "session/UiPort.h"
#include "resources/Bitmaps.h"

namespace {

constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr int kAlphabetSize = sizeof(kAlphabet) - 1;
constexpr int kCodeLength = 6;

QFont CaptchaCodeFont()
{
    // The code mixes letters and digits, so it needs a face in which I, l
    // and 1, and O and 0, look different: a programmer's monospace face
    // (serifed I, tailed l, flagged 1, dotted or slashed zero), bold at 20
    // points. Windows has Consolas; Linux desktops have one of the others.
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Consolas"),
                      QStringLiteral("Liberation Mono"), QStringLiteral("Noto Sans Mono")});
    font.setStyleHint(QFont::TypeWriter);
    font.setPointSize(20);
    font.setBold(true);
    return font;
}

}  // namespace

std::string MakeCaptchaCode(std::time_t now)
{
    std::mt19937 generator(static_cast<std::mt19937::result_type>(now));
    std::uniform_int_distribution<int> pick(0, kAlphabetSize - 1);
    std::string code;
    for (int i = 0; i < kCodeLength; ++i)
        code += kAlphabet[pick(generator)];
    return code;
}

Ccaptchdlg::Ccaptchdlg(QWidget* parent, Clock clock)
    : QDialog(parent), clock_(clock ? std::move(clock) : Clock([] { return std::time(nullptr); }))
{
    setWindowTitle(QStringLiteral("Quillet"));
    setWindowIcon(ApplicationIcon());
    setModal(true);

    codeDisplay_ = new QLabel(this);
    codeDisplay_->setObjectName(QStringLiteral("codeDisplay"));
    codeDisplay_->setAlignment(Qt::AlignCenter);
    codeDisplay_->setFont(CaptchaCodeFont());
    // The code is something to read, not to copy and paste.
    codeDisplay_->setTextInteractionFlags(Qt::NoTextInteraction);

    answer_ = new QLineEdit(this);
    answer_->setObjectName(QStringLiteral("answer"));

    enterButton_ = new QPushButton(QStringLiteral("Enter"), this);
    enterButton_->setObjectName(QStringLiteral("enterButton"));
    enterButton_->setDefault(true);  // Return in the answer field checks it
    refreshButton_ = new QPushButton(QStringLiteral("Refresh"), this);
    refreshButton_->setObjectName(QStringLiteral("refreshButton"));
    refreshButton_->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(enterButton_);
    buttons->addWidget(refreshButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(codeDisplay_);
    layout->addWidget(answer_);
    layout->addLayout(buttons);

    connect(enterButton_, &QPushButton::clicked, this, &Ccaptchdlg::CheckAnswer);
    connect(refreshButton_, &QPushButton::clicked, this, &Ccaptchdlg::Generate);

    Generate();
    answer_->setFocus();
    setMinimumWidth(260);
}

void Ccaptchdlg::Generate()
{
    expected_ = MakeCaptchaCode(clock_());
    codeDisplay_->setText(QString::fromLatin1(expected_.c_str()));
}

void Ccaptchdlg::CheckAnswer()
{
    // Byte for byte: case matters, nothing is trimmed.
    if (answer_->text().toUtf8().toStdString() == expected_) {
        done(Solved);
        return;
    }
    Ui().ShowMessage("Entered wrong captcha,Please Re-enter the captcha.", MessageIcon::None);
}
