// The provider list of the confirmation screen, filled from a provider
// registry whose modules are SoftHSM2, and the Refresh button.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>

#include "app/QuilletDlg.h"
#include "app/Refreshdialog.h"
#include "app/WaitTimings.h"
#include "session/EnrolmentSession.h"
#include "token/Pkcs11Manager.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/SoftHsmToken.h"
#include "tests/token/HangingModule.h"
#include "token/ModuleCallLimit.h"
#include "providers/ProviderCatalogue.h"

namespace fs = std::filesystem;

namespace {

const QString kHint = QStringLiteral("Connect a token and refresh");
const char* kBit4id = "Bit4id Universal Middleware Provider";
const char* kTrustKey = "TRUST KEY CSP V1.0";

struct TokenListFixture : ::testing::Test {
    SoftHsmToken token;
    ScriptedUi ui;
    CQuilletiDlg window;

    void SetUp() override
    {
        ResetSession();
        SetWaitScale(0.01);
    }
    void TearDown() override
    {
        thePKCS11Manager.locations = ProviderLocations{};
        SetWaitScale(1.0);
    }

    // Registers providers whose image path lies in a directory where
    // SoftHSM2 is installed under the provider's module file name.
    void Register(const std::vector<std::pair<std::string, bool>>& providers)
    {
        std::vector<SoftHsmToken::Provider> entries;
        for (const auto& [name, withModule] : providers) {
            std::wstring module = GetModuleForProvider(QString::fromStdString(name).toStdWString());
            if (module.empty())
                module = L"libpkcs11.so";
            const fs::path dir = withModule ? token.InstallModuleAs(name.substr(0, 6), fs::path(module).string())
                                            : token.directory() / "vendors" / "none";
            entries.push_back({name, (dir / "libcsp.so").string()});
        }
        thePKCS11Manager.locations.registry = token.WriteProviderRegistry(entries);
    }

    QComboBox* list() { return window.ControlAs<QComboBox>(ctl::ProviderList); }
    QStringList items()
    {
        QStringList texts;
        for (int i = 0; i < list()->count(); ++i)
            texts << list()->itemText(i);
        return texts;
    }
};

}  // namespace

TEST_F(TokenListFixture, WithoutATokenOnlyTheHintStaysSelected)
{
    Register({{kTrustKey, false}, {"Microsoft Base Smart Card Crypto Provider", true}});
    window.RefreshTokenList();
    EXPECT_EQ(items(), QStringList{kHint});
    EXPECT_EQ(list()->currentIndex(), 0);
    EXPECT_TRUE(TokenListingMap.empty());
}

TEST_F(TokenListFixture, AProviderWithATokenIsListedAfterTheHintAndChosen)
{
    Register({{kTrustKey, true}, {"mToken CryptoID CSP", false}});
    for (int round = 0; round < 2; ++round) {  // a refresh replaces, never adds
        window.RefreshTokenList();
        EXPECT_EQ(items(), (QStringList{kHint, kTrustKey}));
        EXPECT_EQ(list()->currentIndex(), 1);
    }
    EXPECT_EQ(window.ChosenProviderName, kTrustKey);
    EXPECT_EQ(window.ChosenModulePath, TokenListingMap.at(L"TRUST KEY CSP V1.0"));
    EXPECT_TRUE(fs::exists(window.ChosenModulePath));
}

// The list is sorted and its item 0 always stays: a provider sorting before
// the hint takes its place, and the next refresh lists that provider twice.
TEST_F(TokenListFixture, AProviderSortingBeforeTheHintTakesItemZero)
{
    Register({{kBit4id, true}});
    window.RefreshTokenList();
    EXPECT_EQ(items(), (QStringList{kBit4id, kHint}));
    EXPECT_EQ(list()->currentIndex(), 1);
    EXPECT_EQ(window.ChosenProviderName, kBit4id);

    window.RefreshTokenList();
    EXPECT_EQ(items(), (QStringList{kBit4id, kBit4id}));
    EXPECT_EQ(list()->currentIndex(), 1);

    // Nothing listed any more: only item 0 is left, and it is selected.
    Register({});
    window.RefreshTokenList();
    EXPECT_EQ(items(), QStringList{kBit4id});
    EXPECT_EQ(list()->currentIndex(), 0);
}

TEST_F(TokenListFixture, RefreshShowsTheWaitDialogAndEnablesTheButtonAfterwards)
{
    Register({{kTrustKey, true}});
    QWidget* refresh = window.Control(ctl::Refresh);
    window.show();
    SetWaitScale(0.2);  // one second: the dialog is still up after the second listing

    // The window stays live while the modules are probed (timers fire), and
    // the button is disabled until the listing has ended.
    bool disabledDuringListing = false;
    QTimer::singleShot(0, &window, [&] { disabledDuringListing = !refresh->isEnabled(); });
    window.RefreshClicked();
    EXPECT_TRUE(disabledDuringListing);
    Crefreshdialog& dialog = window.RefreshWaitDialog();
    EXPECT_TRUE(dialog.isVisible());

    // A second click while the dialog is up lists again but shows no second dialog.
    window.RefreshClicked();
    EXPECT_TRUE(refresh->isEnabled());
    EXPECT_EQ(items(), (QStringList{kHint, kTrustKey}));
    EXPECT_EQ(window.findChildren<Crefreshdialog*>().size(), 1);
    EXPECT_TRUE(dialog.isVisible());

    QElapsedTimer clock;
    clock.start();
    while (dialog.isVisible() && clock.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(dialog.isVisible());

    // Later clicks show it again.
    window.RefreshClicked();
    EXPECT_TRUE(dialog.isVisible());
}

// A module that never returns from C_Initialize holds the window for the
// time limit only: the other provider is listed, the subscriber is told
// which one does not answer, and the window can be closed.
TEST_F(TokenListFixture, AProviderWhoseModuleDoesNotAnswerIsNamedAndTheWindowCanBeClosed)
{
    SetModuleCallLimit(std::chrono::milliseconds(300));
    tokentest::HangingModule hanging("C_Initialize", "libwdpkcs.so");
    const fs::path good = token.InstallModuleAs("etoken", "libeTPkcs11.so");
    thePKCS11Manager.locations.registry = token.WriteProviderRegistry({
        {kTrustKey, (hanging.path().parent_path() / "libcsp.so").string()},
        {"eToken Base Cryptographic Provider", (good / "libcsp.so").string()},
    });
    window.show();

    for (int round = 0; round < 2; ++round) {  // the second time it is known to be stuck
        ui.Clear();
        QElapsedTimer clock;
        clock.start();
        window.RefreshClicked();
        EXPECT_LT(clock.elapsed(), round == 0 ? 3000 : 1000);
        EXPECT_EQ(items(), (QStringList{kHint, "eToken Base Cryptographic Provider"}));
        ASSERT_EQ(ui.Messages().size(), 1u);
        const std::string text = ui.Messages()[0].text;
        EXPECT_EQ(ui.Messages()[0].icon, MessageIcon::Warning);
        EXPECT_EQ(text.rfind("The token provider \"TRUST KEY CSP V1.0\" does not answer: its module did not "
                             "respond within 300 ms, so it is not listed.",
                             0),
                  0u)
            << text;
        EXPECT_TRUE(window.Control(ctl::Refresh)->isEnabled());
    }

    ui.Clear();
    ui.QueueAnswer(true);  // "Do you really want to Exit?"
    window.close();        // asks, then ends the window itself
    EXPECT_EQ(ui.QuestionsAsked(), 1);
    EXPECT_FALSE(window.isVisible());
    SetModuleCallLimit(std::chrono::milliseconds(0));
}
