// The real window offscreen with openCryptoki's soft token registered as the
// "TRUST KEY CSP V1.0" provider, against the simulator: the token is listed,
// and a wrong token password is told and sends nothing to the authority.
#include <QComboBox>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "tests/app/download_support.h"
#include "tests/support/OpenCryptokiToken.h"
#include "tests/support/TempDir.h"

OPENCRYPTOKI_TEST_PROCESS();

namespace fs = std::filesystem;

namespace {

using e2e::Provider;

struct OpenCryptokiWindow : e2e::WindowAtSimulator {
    std::optional<OpenCryptokiToken> token;
    TempDir registry{"registry"};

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
        OpenWithRegistry(entries);
    }
};

}  // namespace

TEST_F(OpenCryptokiWindow, TokenIsListedAndAWrongPasswordSendsNothing)
{
    ASSERT_TRUE(Login(std::string("#") + SimDemo::Signing.Id, SimDemo::Signing.ChallengeCode))
        << ::testing::PrintToString(ui.Texts());
    EXPECT_EQ(window->ControlAs<QComboBox>(ctl::ProviderList)->currentText(), Provider);

    TypeTokenPassword("654321");
    ClickDownload();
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
    ASSERT_TRUE(Login(std::string("#") + SimDemo::Signing.Id, SimDemo::Signing.ChallengeCode))
        << ::testing::PrintToString(ui.Texts());

    TypeTokenPassword(token->userPin());
    ClickDownload();
    EXPECT_TRUE(OnFinalScreen()) << ::testing::PrintToString(ui.Texts());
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
