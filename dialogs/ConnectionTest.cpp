/*
 * Asks the platform for the internet state and shows one of two messages; a connection that
 * reaches only the local network also counts as active.
 */
#include "dialogs/ConnectionTest.h"

#include "session/UiPort.h"
#include "platform/NetworkState.h"

void RunConnectionTest()
{
    const int state = QueryInternetState();
    if (state == InternetConnected || state == InternetLocalOnly)
        Ui().ShowMessage("Internet Connection is active", MessageIcon::None);
    else
        Ui().ShowMessage("Please check your internet connection or add proxy setting if applicable.",
                         MessageIcon::None);
}
