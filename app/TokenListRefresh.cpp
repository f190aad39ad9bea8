// The provider list: filling it from the token catalogue, and the Refresh button.
#include "app/QuilletDlg.h"

void CQuilletiDlg::RefreshTokenList()
{
    // TODO: list the providers that have a token present.
}

void CQuilletiDlg::RefreshClicked()
{
    // TODO: refresh wait dialog and RefreshTokenList.
}
