// On a network whose only way out is an HTTP proxy (the test runs inside a
// network namespace of its own; the simulator is outside, reached only
// through the proxy), a signing enrolment goes from login to the final
// screen once the proxy is set: the version check and every service call go
// through it.
#include "service/ProxySettings.h"
#include "service/ServerProfile.h"
#include "tests/app/download_support.h"
#include "tests/support/ForwardingProxy.h"
#include "tests/support/PrivateNetwork.h"

using e2e::Enrolment;

namespace {

const std::string kVersionUnchecked =
    "The version of Quillet could not be checked: the version server did not answer.\n"
    "Please check your internet connection or add proxy setting if applicable.";

}  // namespace

TEST_F(Enrolment, SigningEnrolmentCompletesThroughTheOnlyWayOut)
{
    const std::string id = std::string("#") + SimDemo::Signing.Id;
    std::vector<std::string> proxied;
    {
        PrivateNetwork inside;
        if (!inside.Entered())
            GTEST_SKIP() << "cannot make a network namespace here (needs root)";
        ForwardingProxy proxy("proxyuser", "Px:pass w0rd", inside.Outside());

        // No proxy set: the version cannot be checked, and nothing else goes.
        EXPECT_FALSE(Login(id, SimDemo::Signing.ChallengeCode));
        EXPECT_EQ(ui.Messages(), (std::vector<ScriptedUi::Message>{{kVersionUnchecked, MessageIcon::None}}));

        // The proxy refuses a wrong password: the same, not the update prompt.
        ui.Clear();
        TheProxySettings() = {"127.0.0.1", proxy.port(), "proxyuser", "wrong"};
        EXPECT_FALSE(Login(id, SimDemo::Signing.ChallengeCode));
        EXPECT_EQ(ui.Messages(), (std::vector<ScriptedUi::Message>{{kVersionUnchecked, MessageIcon::None}}));
        EXPECT_EQ(proxy.refusedCount(), 1);
        EXPECT_TRUE(window->isVisible());

        ui.Clear();
        TheProxySettings() = {"127.0.0.1", proxy.port(), "proxyuser", "Px:pass w0rd"};
        ASSERT_TRUE(Login(id, SimDemo::Signing.ChallengeCode)) << ::testing::PrintToString(ui.Texts());
        TypeTokenPassword(token.userPin());
        ClickDownload();
        EXPECT_TRUE(OnFinalScreen()) << ::testing::PrintToString(ui.Texts());
        EXPECT_TRUE(ui.Messages().empty()) << ::testing::PrintToString(ui.Texts());
        EXPECT_EQ(proxy.refusedCount(), 1);
        proxied = proxy.requestLines();
        TheProxySettings() = {};
    }

    // Back outside, where the simulator can be asked.
    const std::string version = "GET " + TheServerProfile().VersionFileUrl + " HTTP/1.0";
    ASSERT_GE(proxied.size(), 3u);
    EXPECT_EQ(proxied[0], version);  // refused
    EXPECT_EQ(proxied[1], version);
    for (std::size_t i = 2; i < proxied.size(); ++i)
        EXPECT_EQ(proxied[i], "POST " + sim.endpointUrl() + " HTTP/1.1");
    const SimState state = sim.state();
    EXPECT_EQ(state.count(SimDemo::Signing.Id, "logins"), 1);
    EXPECT_EQ(state.count(SimDemo::Signing.Id, "downloads"), 1);
    EXPECT_EQ(state.count(SimDemo::Signing.Id, "confirmations"), 1);
    const auto objects = token.Objects();
    EXPECT_EQ(std::count_if(objects.begin(), objects.end(),
                            [](const SoftHsmToken::Object& o) { return o.objectClass == CKO_CERTIFICATE; }),
              1);
}
