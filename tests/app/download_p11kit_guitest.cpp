// A signing enrolment through the real window with the token's module
// registered only with p11-kit: a module file that names the provider, the
// way a vendor package can register its module for p11-kit and this program
// at once. No provider registry entry exists.
#include "tests/app/download_support.h"
#include "base/Utf8Text.h"
#include "tests/providers/ProviderSourcesKit.h"

namespace {

struct P11KitEnrolment : e2e::Enrolment {
    std::unique_ptr<sourcestest::IsolatedSources> sources;

    void SetUp() override
    {
        SetWaitScale(0.001);
        sources = std::make_unique<sourcestest::IsolatedSources>();
        sources->WriteP11KitModule("trustkey", SoftHsmToken::ModulePath(), e2e::Provider);
        StartAfresh();
    }
    void TearDown() override
    {
        e2e::Enrolment::TearDown();
        sources.reset();
    }
};

}  // namespace

TEST_F(P11KitEnrolment, ProviderRegisteredOnlyWithP11KitCompletesASigningEnrolment)
{
    ASSERT_TRUE(Login(std::string("#") + SimDemo::Signing.Id, SimDemo::Signing.ChallengeCode))
        << ::testing::PrintToString(ui.Texts());
    EXPECT_EQ(window->ControlAs<QComboBox>(ctl::ProviderList)->currentText(), e2e::Provider);
    TypeTokenPassword(token.userPin());
    ClickDownload();

    EXPECT_TRUE(OnFinalScreen()) << ::testing::PrintToString(ui.Texts());
    EXPECT_TRUE(ui.Messages().empty()) << ::testing::PrintToString(ui.Texts());
    EXPECT_EQ(Session().ModulePath, Utf8ToWide(SoftHsmToken::ModulePath()));
    const SimState state = sim.state();
    EXPECT_EQ(state.count(SimDemo::Signing.Id, "confirmations"), 1);
    int certificates = 0;
    for (const auto& o : token.Objects())
        certificates += o.objectClass == CKO_CERTIFICATE;
    EXPECT_EQ(certificates, 1);
}
