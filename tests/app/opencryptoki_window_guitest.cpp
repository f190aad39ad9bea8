// The real window offscreen with openCryptoki's soft token registered as the
// "TRUST KEY CSP V1.0" provider, against the simulator: the token is listed,
// and a wrong token password is told and sends nothing to the authority.
#include <QComboBox>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "app/QuilletDlg.h"
#include "app/WaitTimings.h"
#include "token/Pkcs11Manager.h"
#include "service/ServiceTestSeam.h"
#include "session/EnrolmentSession.h"
#include "tests/app/WindowTestKit.h"
#include "tests/support/OpenCryptokiToken.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/SimServer.h"
#include "tests/support/TempDir.h"

OPENCRYPTOKI_TEST_PROCESS();

namespace fs = std::filesystem;

namespace {

constexpr const char* Provider = "TRUST KEY CSP V1.0";

struct OpenCryptokiWindow : ::testing::Test {
    SimServer sim;
    std::optional<OpenCryptokiToken> token;
    TempDir registry{"registry"};
    ScriptedUi ui;
    std::unique_ptr<CQuilletiDlg> window;

    void SetUp() override
    {
        SKIP_WITHOUT_OPENCRYPTOKI();
        token.emplace();
        // The provider's module is found beside its image path.
        const fs::path vendor = registry.path() / "vendor";
        fs::create_directories(vendor);
        fs::create_symlink(OpenCryptokiToken::ModulePath(), vendor / "libwdpkcs.so");
        const fs::path entries = registry.path() / "entries";
        fs::create_directories(entries);
        std::ofstream(entries / "000.provider") << "Name=" << Provider << "\nImage Path="
                                                << (vendor / "libtkcsp.so").string() << "\n";
        thePKCS11Manager.locations.registry = entries;
        SetWaitScale(0.001);
        ResetSession();
        ResetServiceForTesting();
        PointServerAt(ServerKind::Internal, sim.baseUrl());
        window = std::make_unique<CQuilletiDlg>();
        window->show();
    }
    void TearDown() override
    {
        window.reset();
        thePKCS11Manager.locations = ProviderLocations{};
        SetWaitScale(1.0);
        ResetServiceForTesting();
    }
    QWidget* control(int id) const { return window->Control(id); }
};

}  // namespace

TEST_F(OpenCryptokiWindow, TokenIsListedAndAWrongPasswordSendsNothing)
{
    window->ControlAs<QLineEdit>(ctl::ApplicationIdBox)->setText(QString("#") + SimDemo::Signing.Id);
    window->ControlAs<QLineEdit>(ctl::ChallengeCodeBox)->setText(SimDemo::Signing.ChallengeCode);
    kit::Click(control(ctl::Login));
    ASSERT_EQ(window->CurrentScreen(), CQuilletiDlg::Screen::Confirmation) << ::testing::PrintToString(ui.Texts());
    EXPECT_EQ(window->ControlAs<QComboBox>(ctl::ProviderList)->currentText(), Provider);

    window->ControlAs<QLineEdit>(ctl::TokenPasswordBox)->setText("654321");
    kit::Click(control(ctl::Download));
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Please Enter Valid Token Password."});
    EXPECT_TRUE(control(ctl::Download)->isEnabled());
    EXPECT_EQ(sim.state().number("calls.DownloadCertificate"), 0);
    EXPECT_TRUE(token->Objects().empty());
}

// The whole signing enrolment through the window on this token: it lacks
// CKM_SHA256_RSA_PKCS, so the request is signed through RSA-PKCS, and the
// certificate ends beside its key.
TEST_F(OpenCryptokiWindow, SigningEnrolmentEndsWithTheCertificateBesideItsKey)
{
    window->ControlAs<QLineEdit>(ctl::ApplicationIdBox)->setText(QString("#") + SimDemo::Signing.Id);
    window->ControlAs<QLineEdit>(ctl::ChallengeCodeBox)->setText(SimDemo::Signing.ChallengeCode);
    kit::Click(control(ctl::Login));
    ASSERT_EQ(window->CurrentScreen(), CQuilletiDlg::Screen::Confirmation) << ::testing::PrintToString(ui.Texts());

    window->ControlAs<QLineEdit>(ctl::TokenPasswordBox)->setText(QString::fromStdString(token->userPin()));
    kit::Click(control(ctl::Download));
    EXPECT_EQ(window->CurrentScreen(), CQuilletiDlg::Screen::Final) << ::testing::PrintToString(ui.Texts());
    EXPECT_EQ(sim.state().count(SimDemo::Signing.Id, "downloads"), 1);
    EXPECT_EQ(sim.state().count(SimDemo::Signing.Id, "confirmations"), 1);

    std::vector<SoftHsmToken::Object> keys, certificates;
    for (const auto& o : token->Objects()) {
        if (o.objectClass == CKO_PRIVATE_KEY)
            keys.push_back(o);
        if (o.objectClass == CKO_CERTIFICATE)
            certificates.push_back(o);
    }
    ASSERT_EQ(keys.size(), 1u);
    ASSERT_EQ(certificates.size(), 1u);
    EXPECT_EQ(certificates[0].id, keys[0].id);
    EXPECT_EQ(certificates[0].label, keys[0].label);
}
