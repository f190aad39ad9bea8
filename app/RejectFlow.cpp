// Reject click: the rejection dialog and locking after an accepted rejection.
#include "app/QuilletDlg.h"

void CQuilletiDlg::RejectClicked()
{
    // TODO: the rejection dialog.
}
