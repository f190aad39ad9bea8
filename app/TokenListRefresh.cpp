// The provider list: filling it from the token catalogue, and the Refresh button.
#include <QEventLoop>

#include <exception>
#include <functional>
#include <thread>

#include "app/QuilletDlg.h"
#include "app/Refreshdialog.h"
#include "app/SortedComboBox.h"
#include "log/Log.h"
#include "token/Pkcs11Manager.h"
#include "token/ProviderCatalogue.h"

namespace {

// Runs work on a thread of its own while this (GUI) thread keeps painting
// and firing timers. User input waits until the work has ended, so nothing
// the subscriber does (a Download click starting the key-generation worker)
// can overlap it, as when the work ran on this thread.
void RunOffGuiThread(const std::function<void()>& work)
{
    QEventLoop loop;
    std::exception_ptr error;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    if (error)
        std::rethrow_exception(error);
}

}  // namespace

void CQuilletiDlg::RefreshTokenList()
{
    TokenListingMap.clear();

    // Item 0 stays, whatever it is: the list is sorted, so a provider that
    // sorts before the hint keeps its place and the hint goes.
    auto* list = ControlAs<SortedComboBox>(ctl::ProviderList);
    for (int index = list->count() - 1; index >= 1; --index) {
        list->removeItem(index);
        if (index == 1)
            list->setCurrentIndex(0);
    }

    // Probing the modules may take a while: it runs off the GUI thread.
    RunOffGuiThread([] { thePKCS11Manager.GetTokenListingName(); });

    for (const auto& [name, modulePath] : TokenListingMap) {
        const QString shown = QString::fromStdWString(name);
        ChosenProviderName = shown.toUtf8().toStdString();
        ChosenModulePath = modulePath;
        list->AddSorted(shown);
        list->setCurrentIndex(1);
    }
}

void CQuilletiDlg::RefreshClicked()
{
    // The window's one refresh dialog; it closes itself after its period,
    // whether the listing has ended or not. A click while it is still up
    // shows no second one.
    Crefreshdialog& dialog = RefreshWaitDialog();
    if (!dialog.isVisible())
        dialog.open();

    QWidget* refresh = Control(ctl::Refresh);
    refresh->setEnabled(false);
    try {
        RefreshTokenList();
    } catch (...) {
        LogInfo("Unable to fetch token...");
    }
    refresh->setEnabled(true);
}
