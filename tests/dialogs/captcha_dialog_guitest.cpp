// The captcha: code alphabet and same-second behaviour, the check of the
// answer (case, empty answer, Return key), Refresh, and a face in which
// look-alike characters can be told apart.
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <set>

#include "dialogs/Captchdlg.h"
#include "tests/support/ScriptedUi.h"

namespace {

const std::string kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
const std::string kWrong = "Entered wrong captcha,Please Re-enter the captcha.";

struct CaptchaFixture : ::testing::Test {
    std::time_t now = 1'700'000'000;
    ScriptedUi ui;
    Ccaptchdlg dialog{nullptr, [this] { return now; }};

    QLineEdit* answer() { return dialog.findChild<QLineEdit*>("answer"); }
    QLabel* display() { return dialog.findChild<QLabel*>("codeDisplay"); }
    void click(const char* name) { dialog.findChild<QPushButton*>(name)->click(); }
    std::string shown() { return display()->text().toStdString(); }
};

// The ink of one character drawn in `font`, cut to its bounding box and
// scaled to a small common grid: the shape a reader sees, whatever its size.
std::vector<bool> GlyphShape(const QFont& font, QChar c)
{
    constexpr int kCanvas = 200, kW = 12, kH = 16;
    QImage canvas(kCanvas, kCanvas, QImage::Format_Grayscale8);
    canvas.fill(255);
    QPainter painter(&canvas);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(canvas.rect(), Qt::AlignCenter, QString(c));
    painter.end();
    QRect ink;
    for (int y = 0; y < kCanvas; ++y)
        for (int x = 0; x < kCanvas; ++x)
            if (qGray(canvas.pixel(x, y)) < 128)
                ink |= QRect(x, y, 1, 1);
    const QImage shape = canvas.copy(ink).scaled(kW, kH);
    std::vector<bool> bits;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            bits.push_back(qGray(shape.pixel(x, y)) < 128);
    return bits;
}

// Share of the inked cells in which two characters' shapes differ.
double ShapeDifference(const QFont& font, QChar a, QChar b)
{
    const std::vector<bool> sa = GlyphShape(font, a), sb = GlyphShape(font, b);
    int differ = 0, inked = 0;
    for (size_t i = 0; i < sa.size(); ++i) {
        differ += sa[i] != sb[i];
        inked += sa[i] || sb[i];
    }
    return inked ? double(differ) / inked : 0.0;
}

}  // namespace

TEST(CaptchaCode, SixCharactersOfTheAlphabetSameWithinOneSecond)
{
    std::set<std::string> distinct;
    std::set<char> used;
    for (std::time_t t = 1'000'000; t < 1'000'500; ++t) {
        const std::string code = MakeCaptchaCode(t);
        ASSERT_EQ(code.size(), 6u);
        for (char c : code) {
            ASSERT_NE(kAlphabet.find(c), std::string::npos) << code;
            used.insert(c);
        }
        EXPECT_EQ(code, MakeCaptchaCode(t));
        distinct.insert(code);
    }
    EXPECT_GT(distinct.size(), 490u);  // a new second nearly always gives a new code
    EXPECT_EQ(used.size(), kAlphabet.size());  // every character can appear
}

TEST_F(CaptchaFixture, ShowsTheExpectedCodeAndAcceptsItExactly)
{
    dialog.show();
    EXPECT_EQ(shown(), dialog.ExpectedCode());
    EXPECT_EQ(dialog.ExpectedCode(), MakeCaptchaCode(now));

    answer()->setText(QString::fromStdString(dialog.ExpectedCode()));
    click("enterButton");
    EXPECT_TRUE(ui.Messages().empty());
    EXPECT_EQ(dialog.result(), Ccaptchdlg::Solved);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(CaptchaFixture, WrongAnswersAreRefusedAndTheDialogStays)
{
    dialog.show();
    const std::string code = dialog.ExpectedCode();
    std::string swapped = code;
    for (char& c : swapped)
        c = std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c);
    if (swapped == code)  // all digits: change one
        swapped[0] = swapped[0] == '1' ? '2' : '1';

    for (const std::string& typed : {swapped, std::string(), " " + code, code + " ", code.substr(0, 5)}) {
        SCOPED_TRACE(typed);
        ui.Clear();
        answer()->setText(QString::fromStdString(typed));
        click("enterButton");
        ASSERT_EQ(ui.Messages(), (std::vector<ScriptedUi::Message>{{kWrong, MessageIcon::None}}));
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(shown(), code);
        EXPECT_EQ(answer()->text().toStdString(), typed);
    }
}

TEST_F(CaptchaFixture, ReturnInTheAnswerFieldChecksIt)
{
    dialog.show();
    answer()->setFocus();
    answer()->setText(QString::fromStdString(dialog.ExpectedCode()));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(answer(), &press);
    EXPECT_EQ(dialog.result(), Ccaptchdlg::Solved);
}

TEST_F(CaptchaFixture, RefreshMakesANewCodeOnlyInALaterSecondAndKeepsTheAnswer)
{
    dialog.show();
    const std::string first = shown();
    answer()->setText("typed");

    click("refreshButton");
    EXPECT_EQ(shown(), first);

    ++now;
    click("refreshButton");
    EXPECT_NE(shown(), first);
    EXPECT_EQ(shown(), dialog.ExpectedCode());
    EXPECT_EQ(answer()->text(), "typed");

    // The old code no longer passes.
    answer()->setText(QString::fromStdString(first));
    click("enterButton");
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{kWrong});
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(CaptchaFixture, EscapeClosesWithoutSolving)
{
    dialog.show();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(answer(), &press);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

// I, l and 1, and O and 0, all in the alphabet, must not look alike. A plain
// sans face draws I and l as the same bar and O and 0 as nearly the same
// ring; the shapes of each pair must differ in a fifth of their ink at least.
TEST_F(CaptchaFixture, CodeIsDrawnInAFaceThatTellsLookAlikesApart)
{
    const QFont font = display()->font();
    EXPECT_TRUE(font.bold());
    EXPECT_EQ(font.pointSize(), 20);
    for (auto [a, b] : {std::pair{'I', 'l'}, std::pair{'I', '1'}, std::pair{'l', '1'}, std::pair{'O', '0'}}) {
        ASSERT_NE(kAlphabet.find(a), std::string::npos);
        ASSERT_NE(kAlphabet.find(b), std::string::npos);
        EXPECT_GE(ShapeDifference(font, QChar(a), QChar(b)), 0.2) << a << " and " << b;
    }
}
