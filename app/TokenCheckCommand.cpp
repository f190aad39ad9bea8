// The token check: from the command line and from the Configuration menu.
#include "app/TokenCheckCommand.h"

#include <QApplication>

#include <cstdio>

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
    // Every source's module is tried; the window waits as it does for a refresh.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const std::string report = RenderTokenCheck(RunTokenCheck());
    QApplication::restoreOverrideCursor();
    CTokenCheckDlg dialog(QString::fromUtf8(report.data(), static_cast<int>(report.size())), this);
    dialog.exec();
}
