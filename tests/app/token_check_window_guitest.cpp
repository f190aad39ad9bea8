// Configuration > Check Tokens: the report window shows the token check as
// read-only, selectable text, and Copy puts all of it on the clipboard.
#include <QAction>
#include <QClipboard>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/ControlIds.h"
#include "dialogs/TokenCheckDlg.h"
#include "tests/app/download_support.h"
#include "tests/token/HangingModule.h"
#include "tests/token/ProviderSourcesKit.h"
#include "token/ModuleCallLimit.h"

TEST(TokenCheckWindow, ConfigurationMenuShowsTheReportWithACopyButton)
{
    SoftHsmToken token;
    sourcestest::IsolatedSources sources;
    sources.WriteP11KitModule("trustkey", SoftHsmToken::ModulePath(), "TRUST KEY CSP V1.0");
    ResetSession();
    CQuilletiDlg window;
    window.show();
    auto* action = window.findChild<QAction*>(QStringLiteral("cmd%1").arg(cmd::CheckTokens));
    ASSERT_TRUE(action);

    QString shown, copied;
    bool readOnly = false;
    e2e::OnNextDialog<CTokenCheckDlg>([&](CTokenCheckDlg* dialog) {
        auto* text = dialog->findChild<QPlainTextEdit*>(QStringLiteral("TokenCheckText"));
        readOnly = text && text->isReadOnly() && (text->textInteractionFlags() & Qt::TextSelectableByMouse);
        shown = dialog->ReportText();
        dialog->findChild<QPushButton*>(QStringLiteral("TokenCheckCopy"))->click();
        copied = QGuiApplication::clipboard()->text();
        dialog->reject();
    });
    action->trigger();

    EXPECT_TRUE(readOnly);
    EXPECT_TRUE(shown.contains("Result: listed as \"TRUST KEY CSP V1.0\"")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("Token: label \"Quillet Test\"")) << shown.toStdString();
    EXPECT_EQ(copied, shown);
}

// A module that never returns from C_Initialize holds the check for the time
// limit only, and the report names the call.
TEST(TokenCheckWindow, AModuleThatDoesNotAnswerIsReportedWithinTheLimit)
{
    SoftHsmToken token;
    sourcestest::IsolatedSources sources;
    tokentest::HangingModule hanging("C_Initialize");
    sources.WriteP11KitModule("hanging", hanging.text(), "TRUST KEY CSP V1.0");
    SetModuleCallLimit(std::chrono::milliseconds(300));
    ResetSession();
    CQuilletiDlg window;
    window.show();

    QString shown;
    e2e::OnNextDialog<CTokenCheckDlg>([&](CTokenCheckDlg* dialog) {
        shown = dialog->ReportText();
        dialog->reject();
    });
    QElapsedTimer clock;
    clock.start();
    window.findChild<QAction*>(QStringLiteral("cmd%1").arg(cmd::CheckTokens))->trigger();
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_TRUE(shown.contains("Does not answer: C_Initialize did not return within 300 ms")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("(empty: no supported provider shows a token)")) << shown.toStdString();
    SetModuleCallLimit(std::chrono::milliseconds(0));
}
