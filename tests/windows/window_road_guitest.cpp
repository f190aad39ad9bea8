// The real window under Windows, offscreen: a provider registered under
// HKEY_LOCAL_MACHINE the way a vendor's installer does it, its PKCS#11 module
// SoftHSM2 built for Windows beside its image path, and the Linux authority
// simulator over loopback (its base URL in QUILLET_SIM_URL). Login,
// confirmation and Download are clicked as the subscriber clicks them; the
// scripted UI port answers message boxes and the save dialog.
#include <QComboBox>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ControlIds.h"
#include "app/QuilletDlg.h"
#include "app/WaitTimings.h"
#include "base/Utf8Text.h"
#include "providers/ProviderLocations.h"
#include "service/ServiceTestSeam.h"
#include "session/EnrolmentSession.h"
#include "tests/app/DialogAnswers.h"
#include "tests/app/WindowTestKit.h"
#include "tests/support/Pkcs12Check.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/SimDemo.h"
#include "tests/windows/HklmProvider.h"
#include "tests/windows/RoadKit.h"
#include "tests/windows/SimControl.h"
#include "tests/windows/WindowsFileKit.h"
#include "tests/windows/WineToken.h"
#include "token/Pkcs11Manager.h"

namespace fs = std::filesystem;

namespace {

using roadkit::LogText;

constexpr const char* Provider = "TRUST KEY CSP V1.0";
const SimDemoApplication& Signing = SimDemo::Signing;
const SimDemoApplication& Encryption = SimDemo::Encryption;

class WindowRoad : public roadkit::SimulatorRoad {
protected:
    void StartRoad() override
    {
        token_.emplace("Quillet Window");
        folder_ = WineToken::InstallModuleAs(L"wdpkcs.dll");
        // The vendor's own library; the PKCS#11 module lies beside it.
        provider_.emplace(Utf8ToWide(Provider), (folder_ / L"tkcsp.dll").wstring());
        ASSERT_TRUE(provider_->written());
        SetWaitScale(0.001);
        thePKCS11Manager.locations = ProviderLocations{};  // this machine's providers: the registry
        window_ = std::make_unique<CQuilletiDlg>();
        window_->show();
    }

    void TearDown() override
    {
        window_.reset();
        SetWaitScale(1.0);
        provider_.reset();
        if (!folder_.empty())
            WineToken::FinalizeModuleAt(folder_ / L"wdpkcs.dll");
        token_.reset();
        SimulatorRoad::TearDown();
    }

    QWidget* control(int id) const { return window_->Control(id); }

    // Logs in from the login screen; true when the confirmation screen shows.
    bool Login(const SimDemoApplication& application)
    {
        window_->ControlAs<QLineEdit>(ctl::ApplicationIdBox)->setText(QStringLiteral("#") + application.Id);
        window_->ControlAs<QLineEdit>(ctl::ChallengeCodeBox)->setText(application.ChallengeCode);
        e2e::Snap(window_.get(), "windows-screen-1-login");
        kit::Click(control(ctl::Login));
        return window_->CurrentScreen() == CQuilletiDlg::Screen::Confirmation;
    }

    void Download() { kit::Click(control(ctl::Download)); }

    bool OnFinalScreen() const { return window_->CurrentScreen() == CQuilletiDlg::Screen::Final; }

    std::optional<WineToken> token_;
    std::optional<HklmProvider> provider_;
    fs::path folder_;
    ScriptedUi ui_;
    std::unique_ptr<CQuilletiDlg> window_;
};

}  // namespace

TEST_F(WindowRoad, SigningEnrolmentPutsTheCertificateBesideItsKeyOnTheToken)
{
    ASSERT_TRUE(Login(Signing)) << ::testing::PrintToString(ui_.Texts());
    EXPECT_EQ(window_->ControlAs<QComboBox>(ctl::ProviderList)->currentText(), Provider);

    // A wrong token password first: nothing goes to the authority, and the
    // screen stays usable for the right one.
    window_->ControlAs<QLineEdit>(ctl::TokenPasswordBox)->setText(QStringLiteral("not the PIN"));
    Download();
    EXPECT_EQ(ui_.Texts(), std::vector<std::string>{"Please Enter Valid Token Password."});
    EXPECT_EQ(sim_->Count(Signing.Id, "downloads"), 0);
    EXPECT_TRUE(control(ctl::Download)->isEnabled());

    // The token now counts a wrong password, so the next try is asked first.
    ui_.Clear();
    ui_.QueueAnswer(true);
    window_->ControlAs<QLineEdit>(ctl::TokenPasswordBox)->setText(QString::fromStdString(token_->userPin()));
    e2e::Snap(window_.get(), "windows-screen-2-confirmation");
    Download();
    e2e::Snap(window_.get(), "windows-screen-3-final");
    ASSERT_TRUE(OnFinalScreen()) << ::testing::PrintToString(ui_.Texts()) << "\n" << LogText();
    EXPECT_EQ(ui_.QuestionsAsked(), 1);
    EXPECT_EQ(ui_.Messages().size(), 1u) << "besides the question: " << ::testing::PrintToString(ui_.Texts());
    EXPECT_TRUE(Session().AdviceText.ends_with(L"path:\r \n TRUST KEY CSP V1.0"));
    EXPECT_EQ(sim_->Count(Signing.Id, "downloads"), 1);
    EXPECT_EQ(sim_->Count(Signing.Id, "confirmations"), 1);
    EXPECT_EQ(LogText().find(token_->userPin()), std::string::npos) << "the PIN reached the log";

    // On the token: the certificate beside its key, issued for that key.
    ASSERT_NO_FATAL_FAILURE(roadkit::ExpectCertificateBesideItsKey(token_->Objects(), sim_->CaPem()));
}

TEST_F(WindowRoad, EncryptionCertificateIsSavedForItsOwnerAloneAndOpensWithItsPassword)
{
    ASSERT_TRUE(Login(Encryption)) << ::testing::PrintToString(ui_.Texts());
    EXPECT_FALSE(control(ctl::TokenPasswordBox)->isVisible());

    winkit::ScratchFolder folder;
    const fs::path file = folder.path() / L"encryption.pfx";
    ui_.QueueSaveFileName(WideToUtf8(file.wstring()));
    e2e::AnswerPasswordDialog(QStringLiteral("secret12"), QStringLiteral("secret12"));
    Download();

    ASSERT_TRUE(OnFinalScreen()) << ::testing::PrintToString(ui_.Texts()) << "\n" << LogText();
    EXPECT_TRUE(ui_.Messages().empty()) << ::testing::PrintToString(ui_.Texts());
    EXPECT_TRUE(Session().AdviceText.ends_with(L" " + file.wstring()));
    EXPECT_TRUE(OpensWithPassword(file, "secret12"));
    EXPECT_FALSE(OpensWithPassword(file, "secret13"));
    winkit::ExpectOwnerOnly(file);
    EXPECT_EQ(sim_->Count(Encryption.Id, "confirmations"), 1);
    EXPECT_EQ(LogText().find("secret12"), std::string::npos) << "the PKCS#12 password reached the log";
    EXPECT_EQ(LogText().find(Encryption.ChallengeCode), std::string::npos) << "the challenge code reached the log";
}
