// A proxy saved in the proxy dialog (opened from the window's command)
// carries the version check and the next service calls, with basic proxy
// authorisation.
#include "tests/app/login_support.h"

#include <QPushButton>

#include "dialogs/QuilletProxydlg.h"
#include "service/ProxySettings.h"
#include "service/ServerProfile.h"
#include "tests/support/ForwardingProxy.h"

using namespace login_test;

namespace {

using LoginProxy = LoginFixture;

void SaveInDialog(QWidget* modal, int port, const char* user, const char* password)
{
    auto* dialog = qobject_cast<CQuilletProxydlg*>(modal);
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QLineEdit*>("proxyAddress")->setText("127.0.0.1");
    dialog->findChild<QLineEdit*>("proxyPort")->setText(QString::number(port));
    dialog->findChild<QLineEdit*>("proxyUserName")->setText(user);
    dialog->findChild<QLineEdit*>("proxyPassword")->setText(password);
    dialog->findChild<QPushButton*>("saveButton")->click();
    dialog->findChild<QPushButton*>("closeButton")->click();
}

}  // namespace

TEST_F(LoginProxy, SavedProxyCarriesTheLoginCalls)
{
    StartSim();
    ForwardingProxy proxy("proxyuser", "pa:ss word");

    // Wrong password first: the proxy refuses the version check (which says
    // nothing about the version), and nothing goes further.
    OnNextModal([&](QWidget* modal) { SaveInDialog(modal, proxy.port(), "proxyuser", "nope"); });
    window().ProxySettingsCommand();
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Settings saved successfully"});
    ui.Clear();
    Login("#1234567", "sign1234");
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{kVersionUnchecked});
    EXPECT_TRUE(OnLoginScreen());
    EXPECT_EQ(proxy.refusedCount(), 1);
    EXPECT_EQ(sim().state().number("calls.ValidateLogin"), 0);

    OnNextModal([&](QWidget* modal) { SaveInDialog(modal, proxy.port(), "proxyuser", "pa:ss word"); });
    window().ProxySettingsCommand();
    ui.Clear();
    Login("#1234567", "sign1234");
    EXPECT_TRUE(ui.Messages().empty());
    EXPECT_FALSE(OnLoginScreen());

    const std::string version = "GET " + TheServerProfile().VersionFileUrl + " HTTP/1.0";
    const std::string endpoint = "POST " + sim().endpointUrl() + " HTTP/1.1";
    EXPECT_EQ(proxy.requestLines(), (std::vector<std::string>{version, version, endpoint, endpoint}));
    EXPECT_EQ(proxy.refusedCount(), 1);
    EXPECT_EQ(sim().state().count("1234567", "logins"), 1);
    EXPECT_EQ(sim().state().count("1234567", "dnFetches"), 1);
}
