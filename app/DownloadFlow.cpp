// Download (Agree & Download) click: token and encryption branches.
#include "app/QuilletDlg.h"

void CQuilletiDlg::DownloadClicked()
{
    // TODO: the certificate download.
}
