// The token check: from the command line and from the Configuration menu.
#include "app/TokenCheckCommand.h"

#include <QApplication>

#include <cstdio>
#include <exception>

#include "app/OffGuiThread.h"
#include "app/QuilletDlg.h"
#include "dialogs/TokenCheckDlg.h"
#include "token/TokenCheck.h"

int RunTokenCheckCommand()
{
    const std::string report = RenderTokenCheck(RunTokenCheck());
    std::fwrite(report.data(), 1, report.size(), stdout);
    std::fflush(stdout);
    return 0;
}

void CQuilletiDlg::CheckTokensCommand()
{
    // Every source's module is tried off the GUI thread, each within the
    // module time limit; the window waits as it does for a refresh.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::string report;
    try {
        RunOffGuiThread([&report] { report = RenderTokenCheck(RunTokenCheck()); });
    } catch (const std::exception& error) {
        report = std::string("The token check could not run: ") + error.what() + "\n";
    }
    QApplication::restoreOverrideCursor();
    CTokenCheckDlg dialog(QString::fromUtf8(report.data(), static_cast<int>(report.size())), this);
    dialog.exec();
}
