// The provider list: filling it from the token catalogue, and the Refresh button.
#include "app/OffGuiThread.h"
#include "app/QuilletDlg.h"
#include "app/Refreshdialog.h"
#include "app/SortedComboBox.h"
#include "log/Log.h"
#include "providers/ProviderCatalogue.h"
#include "session/UiPort.h"
#include "token/ModuleCallLimit.h"
#include "token/Pkcs11Manager.h"

namespace {

// The message naming the providers whose module did not answer.
std::string UnansweredText(const std::vector<UnansweredProvider>& providers)
{
    std::string names;
    for (std::size_t i = 0; i < providers.size(); ++i)
        names += (i == 0 ? "" : i + 1 == providers.size() ? " and " : ", ") + std::string("\"") +
                 QString::fromStdWString(providers[i].name).toUtf8().toStdString() + "\"";
    const bool one = providers.size() == 1;
    return "The token provider" + std::string(one ? " " : "s ") + names + (one ? " does" : " do") +
           " not answer: " + (one ? "its module" : "their modules") + " did not respond within " + ModuleCallLimitText() +
           ", so it is not listed. Unplug the token and plug it in again, then click Refresh; if it still does "
           "not answer, restart the computer.";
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

    // Probing the modules may take a while: it runs off the GUI thread, and
    // a module that does not answer is given up after the time limit.
    RunOffGuiThread([] { thePKCS11Manager.GetTokenListingName(); });

    for (const auto& [name, modulePath] : TokenListingMap) {
        const QString shown = QString::fromStdWString(name);
        ChosenProviderName = shown.toUtf8().toStdString();
        ChosenModulePath = modulePath;
        list->AddSorted(shown);
        list->setCurrentIndex(1);
    }
    if (!UnansweredProviders.empty()) {
        LogInfo("A token provider's module does not answer");
        Ui().ShowMessage(UnansweredText(UnansweredProviders), MessageIcon::Warning);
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
