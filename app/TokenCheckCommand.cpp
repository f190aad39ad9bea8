// The token check: from the command line and from the Configuration menu.
#include "app/TokenCheckCommand.h"

#include <QApplication>

#include <cstdio>
#include <exception>

#include "app/OffGuiThread.h"
#include "app/QuilletDlg.h"
#include "app/TokenCheckDlg.h"
#include "session/EnrolmentSession.h"
#include "token/Pkcs11Manager.h"
#include "tokencheck/TokenCheck.h"

int RunTokenCheckCommand()
{
    const std::string report = RenderTokenCheck(RunTokenCheck(thePKCS11Manager.locations));
    std::fwrite(report.data(), 1, report.size(), stdout);
    std::fflush(stdout);
    return 0;
}

void CQuilletiDlg::CheckTokensCommand()
{
    // Every source's module is tried off the GUI thread, each within the
    // module time limit; the window waits as it does for a refresh.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The check looks where the provider listing looks.
    const auto check = [] { return RunTokenCheck(thePKCS11Manager.locations); };
    TokenCheckReport report;
    try {
        RunOffGuiThread([&report, &check] { report = check(); });
    } catch (const std::exception& error) {
        report.notes.push_back(std::string("the token check could not run: ") + error.what());
    }
    QApplication::restoreOverrideCursor();
    CTokenCheckDlg dialog(std::move(report), thePKCS11Manager.locations.p11kit, check, this);
    // A mapping made or removed there shows in the provider list at once.
    connect(&dialog, &CTokenCheckDlg::MappingsChanged, this, [this] {
        QWidget* list = Control(ctl::ProviderList);
        if (list && list->isVisible() && list->isEnabled() && !Session().Finished)
            RefreshTokenList();
    });
    dialog.exec();
}
