// Configuration > Check Tokens: the report window shows the token check as
// read-only, selectable text, and Copy puts all of it on the clipboard.
#include <QAction>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/ControlIds.h"
#include "dialogs/TokenCheckDlg.h"
#include "tests/app/download_support.h"
#include "tests/token/ProviderSourcesKit.h"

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
