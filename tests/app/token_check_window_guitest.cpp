// Configuration > Check Tokens: one row per module or token with a plain
// status and its explanation wrapped to the window (nothing to scroll
// sideways), and Copy putting the full text report on the clipboard.
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include "app/ControlIds.h"
#include "app/TokenCheckDlg.h"
#include "tests/app/download_support.h"
#include "tests/providers/ProviderSourcesKit.h"
#include "tests/token/HangingModule.h"
#include "token/ModuleCallLimit.h"

namespace fs = std::filesystem;

namespace {

// One dialog row as read back from its widgets; a field stays empty when the row has no label of
// that name, so a missing label shows up as an empty string in the checks.
struct ShownRow {
    QString title, status, token, explanation;
    // Starts true and is ANDed with the word-wrap flag of each title, token and explanation label
    // found, so a single unwrapped label makes the whole row false.
    bool wrapped = true;
    // Set only from whether the row's frame has a child button of that object name, not from
    // whether the button is enabled or visible.
    bool canMap = false, canRemove = false;
};

std::vector<ShownRow> RowsOf(CTokenCheckDlg* dialog)
{
    std::vector<ShownRow> rows;
    // Reads the frames named TokenCheckRow0, TokenCheckRow1 and so on, up to the dialog's row
    // count, and stops at the first index with no frame.
    for (std::size_t i = 0; i < dialog->Rows().size(); ++i) {
        auto* frame = dialog->findChild<QWidget*>(QStringLiteral("TokenCheckRow%1").arg(i));
        if (!frame)
            break;
        ShownRow row;
        auto text = [&](const char* name) {
            auto* label = frame->findChild<QLabel*>(QString::fromLatin1(name));
            // The status label is left out of the wrap check, and a label that is not found does
            // not clear the flag either.
            if (label && name != std::string("TokenCheckStatus"))
                row.wrapped = row.wrapped && label->wordWrap();
            return label ? label->text() : QString();
        };
        row.title = text("TokenCheckTitle");
        row.status = text("TokenCheckStatus");
        row.token = text("TokenCheckToken");
        row.explanation = text("TokenCheckExplanation");
        row.canMap = frame->findChild<QPushButton*>(QStringLiteral("TokenCheckMap")) != nullptr;
        row.canRemove = frame->findChild<QPushButton*>(QStringLiteral("TokenCheckRemoveMapping")) != nullptr;
        rows.push_back(row);
    }
    return rows;
}

// Returns a pointer into rows, valid only while that vector is unchanged; with duplicate titles
// the first match wins, and it returns nullptr when none matches.
const ShownRow* Titled(const std::vector<ShownRow>& rows, const QString& title)
{
    for (const ShownRow& row : rows)
        if (row.title == title)
            return &row;
    return nullptr;
}

// Nothing in the rows is wider than the window shows.
bool FitsTheWidth(CTokenCheckDlg* dialog)
{
    auto* scroll = dialog->findChild<QScrollArea*>(QStringLiteral("TokenCheckRows"));
    // Three conditions hold together: horizontal scrolling is switched off, the content widget is
    // no wider than the viewport now, and its minimum size hint would not push it wider either.
    return scroll && scroll->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff &&
           scroll->widget()->width() <= scroll->viewport()->width() &&
           scroll->widget()->minimumSizeHint().width() <= scroll->viewport()->width();
}

}  // namespace

TEST(TokenCheckWindow, RowsTellAPlainStatusAndCopyPutsTheFullReport)
{
    SoftHsmToken token;
    sourcestest::IsolatedSources sources;
    // The soft directory holds a link named libwdpkcs.so to SoftHSM's module; the registry entry
    // then names libtkcsp.so inside that same directory.
    const fs::path soft = sources.Link("soft", "libwdpkcs.so", SoftHsmToken::ModulePath()).parent_path();
    sources.WriteRegistryEntry("trustkey", "TRUST KEY CSP V1.0", (soft / "libtkcsp.so").string());
    // A token that cannot sign over SHA-256 in any way.
    sources.WriteP11KitModule("weak", FAULTP11_MODULE, "PROXKey CSP India V1.0");
    // A module registered by its package, naming no provider.
    sources.WriteP11KitModule("vendor", SoftHsmToken::ModulePath());
    // A text file carries a library's name, so loading it fails, and its row is expected to report
    // "Not loaded" with "file too short".
    const fs::path text = sources.TextFile("text", "libeTPkcs11.so", "not a library\n").parent_path();
    sources.WriteRegistryEntry("broken", "eToken Base Cryptographic Provider", (text / "libtkcsp.so").string());
    ::setenv("FAULTP11_HIDE_MECHANISMS", "CKM_SHA256_RSA_PKCS,CKM_RSA_PKCS", 1);
    ResetSession();
    CQuilletiDlg window;
    window.show();
    auto* action = window.findChild<QAction*>(QStringLiteral("cmd%1").arg(cmd::CheckTokens));
    ASSERT_TRUE(action);

    QString shown, copied;
    std::vector<ShownRow> rows;
    bool fits = false;
    // The handler runs while the dialog is open and ends by rejecting it, so everything the
    // assertions need is copied into locals first.
    e2e::OnNextDialog<CTokenCheckDlg>([&](CTokenCheckDlg* dialog) {
        // Lets pending layout and paint events run, so the rows and the scroll area have their
        // final sizes before they are measured.
        QApplication::processEvents();
        rows = RowsOf(dialog);
        fits = FitsTheWidth(dialog);
        e2e::Snap(dialog, "token-check-window");
        shown = dialog->ReportText();
        // Copy is clicked and the clipboard is read at once, so the later equality compares the
        // copied text with ReportText.
        dialog->findChild<QPushButton*>(QStringLiteral("TokenCheckCopy"))->click();
        copied = QGuiApplication::clipboard()->text();
        dialog->reject();
    });
    // The dialog is opened, checked and closed by the handler above before the hidden-mechanism
    // setting is removed.
    action->trigger();
    ::unsetenv("FAULTP11_HIDE_MECHANISMS");

    EXPECT_TRUE(fits);
    std::string all;
    for (const ShownRow& row : rows)
        all += (row.title + " | " + row.status + " | " + row.explanation + "\n").toStdString();
    // Lists every row as title | status | explanation, so a failed lookup below shows what the
    // dialog did show.
    SCOPED_TRACE(all);
    const ShownRow* ready = Titled(rows, "TRUST KEY CSP V1.0");
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->status, "Ready");
    // Only the prefix is checked, because the serial that follows it comes from the token made for
    // this test.
    EXPECT_TRUE(ready->token.startsWith("Token \"Quillet Test\" (SoftHSM v2, serial ")) << ready->token.toStdString();
    EXPECT_TRUE(ready->explanation.contains("signs with SHA-256 on the token")) << ready->explanation.toStdString();
    const ShownRow* weak = Titled(rows, "PROXKey CSP India V1.0");
    ASSERT_TRUE(weak);
    EXPECT_EQ(weak->status, "Cannot be used");
    EXPECT_TRUE(weak->explanation.contains("it cannot sign with RSA over SHA-256")) << weak->explanation.toStdString();
    const ShownRow* vendor = Titled(rows, "vendor");
    ASSERT_TRUE(vendor);
    EXPECT_EQ(vendor->status, "Not supported");
    EXPECT_TRUE(vendor->canMap);
    const ShownRow* broken = Titled(rows, "eToken Base Cryptographic Provider");
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->status, "Not loaded");
    EXPECT_TRUE(broken->explanation.contains("file too short")) << broken->explanation.toStdString();
    for (const ShownRow& row : rows) {
        EXPECT_TRUE(row.wrapped) << row.title.toStdString();
        EXPECT_FALSE(row.canRemove) << row.title.toStdString();
    }

    // The full report, as the command prints it.
    EXPECT_TRUE(shown.contains("Result: listed as \"TRUST KEY CSP V1.0\"")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("Token: label \"Quillet Test\"")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("SHA-256 RSA signing: no")) << shown.toStdString();
    EXPECT_EQ(copied, shown);
    // The token's user PIN must appear nowhere in the report.
    EXPECT_FALSE(shown.contains(QString::fromStdString(token.userPin())));
}

// A module that never returns from C_Initialize holds the check for the time
// limit only, and its row says so.
TEST(TokenCheckWindow, AModuleThatDoesNotAnswerIsReportedWithinTheLimit)
{
    SoftHsmToken token;
    sourcestest::IsolatedSources sources;
    tokentest::HangingModule hanging("C_Initialize");
    sources.WriteP11KitModule("hanging", hanging.text(), "TRUST KEY CSP V1.0");
    // Caps each module call at 300 ms; the report is expected to quote the same 300 in its "Does
    // not answer" line.
    SetModuleCallLimit(std::chrono::milliseconds(300));
    ResetSession();
    CQuilletiDlg window;
    window.show();

    QString shown;
    std::vector<ShownRow> rows;
    e2e::OnNextDialog<CTokenCheckDlg>([&](CTokenCheckDlg* dialog) {
        shown = dialog->ReportText();
        rows = RowsOf(dialog);
        dialog->reject();
    });
    QElapsedTimer clock;
    clock.start();
    window.findChild<QAction*>(QStringLiteral("cmd%1").arg(cmd::CheckTokens))->trigger();
    // The 3000 ms bound is ten times the call limit: it leaves room for building the window and
    // dialog, and it fails if the check waited on the hung call.
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_TRUE(shown.contains("Does not answer: C_Initialize did not return within 300 ms")) << shown.toStdString();
    // With the only module hung, no supported provider shows a token, so the report's token list
    // is expected to be empty.
    EXPECT_TRUE(shown.contains("(empty: no supported provider shows a token)")) << shown.toStdString();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].status, "Does not answer");
    EXPECT_TRUE(rows[0].explanation.contains("stuck in C_Initialize")) << rows[0].explanation.toStdString();
    // Puts the call limit back to 0 once the checks are done.
    SetModuleCallLimit(std::chrono::milliseconds(0));
}
