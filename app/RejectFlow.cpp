// Reject click: the rejection dialog, and the end of the workflow once the
// service has accepted a rejection.
#include "app/ErrorMsgDlg.h"
#include "app/QuilletDlg.h"
#include "session/EnrolmentSession.h"

void CQuilletiDlg::RejectClicked()
{
    ErrorMsgDlg dialog(this);
    dialog.exec();
    if (Session().RejectionResult > 0)
        LockWorkflowControls();
}
