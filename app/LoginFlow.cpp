// Login click and the Yes/No confirmation radios.
#include "app/QuilletDlg.h"

void CQuilletiDlg::LoginClicked()
{
    // TODO: check the input, version check, log in, fetch the DN details and
    // show the confirmation screen.
}

void CQuilletiDlg::YesClicked()
{
    // TODO: accept the DN details.
}

void CQuilletiDlg::NoClicked()
{
    // TODO: refuse the DN details.
}
