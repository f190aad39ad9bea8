// Proxy settings and connection test commands.
#include "app/QuilletDlg.h"
#include "dialogs/ConnectionTest.h"
#include "dialogs/QuilletProxydlg.h"

void CQuilletiDlg::ProxySettingsCommand()
{
    CQuilletProxydlg dialog(this);
    dialog.exec();
}

void CQuilletiDlg::TestConnectionCommand()
{
    RunConnectionTest();
}
