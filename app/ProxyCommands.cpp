// Proxy settings and connection test commands.
#include "app/QuilletDlg.h"

void CQuilletiDlg::ProxySettingsCommand()
{
    // TODO: the proxy settings dialog.
}

void CQuilletiDlg::TestConnectionCommand()
{
    // TODO: the connection test.
}
