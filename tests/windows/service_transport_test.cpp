// The service calls' transport on Windows: the timed connect and the
// WSAPoll-bounded sends and receives under the generated proxy, against a
// listener that never answers (the call ends at its bound), a refused port,
// and the simulator when QUILLET_SIM_URL gives its base URL.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "base/Utf8Text.h"
#include "certreq/DynamicPassword.h"
#include "service/LoginCalls.h"
#include "service/ServiceProxy.h"
#include "service/ServiceTestSeam.h"
#include "session/EnrolmentSession.h"
#include "tests/windows/LoopbackServer.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class WindowsServiceTransport : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetSession();
        ResetServiceForTesting();
    }
    void TearDown() override { ResetServiceForTesting(); }
    void PointAt(const std::string& baseUrl)
    {
        PointServerAt(ServerKind::Internal, baseUrl);
        TheServerProfile().SelectServer('#');
    }
};

TEST_F(WindowsServiceTransport, SilentServerIsCutOffAtTheCallsBound)
{
    // Connected (the backlog takes the connection) but never answered.
    const LoopbackListener silent(4);
    PointAt(silent.baseUrl());

    constexpr double scale = 0.005;  // the 60 s bound of a login becomes 0.3 s
    SetServiceTimeScaleForTesting(scale);
    const auto started = Clock::now();
    EXPECT_EQ(CallValidateLogin("1234567", "chal", "", "code"), "");
    const auto took = Clock::now() - started;
    const auto bound = std::chrono::duration_cast<Clock::duration>(TavrinServiceProxy::IoTimeoutSeconds * scale * 1s);
    EXPECT_GE(took, bound * 9 / 10);
    EXPECT_LT(took, bound + 2s);
}

TEST_F(WindowsServiceTransport, RefusedConnectionFailsTheCallAtOnce)
{
    PointAt("http://127.0.0.1:" + std::to_string(RefusedLoopbackPort()));
    const auto started = Clock::now();
    EXPECT_EQ(CallValidateLogin("1234567", "chal", "", "code"), "");
    EXPECT_LT(Clock::now() - started, 10s) << "a refusal must not wait out the 30 s connect bound";
}

TEST_F(WindowsServiceTransport, LogsInAtTheSimulator)
{
    const char* sim = std::getenv("QUILLET_SIM_URL");
    if (!sim || !*sim)
        GTEST_SKIP() << "QUILLET_SIM_URL is not set";
    PointAt(sim);
    const std::string id = "1234567";  // the simulator's demo signing application
    const std::string code = LoginCodeGenerator().Generate(Utf8ToWide(id));
    ASSERT_EQ(CallValidateLogin(id, "sign1234", "", code), "Success");
    ASSERT_EQ(CallFetchDNDetails(Session().ApplicationIdNumber, code), "Success");
    EXPECT_EQ(Session().DnDetails.ApplicationID, id);
    // A wrong challenge code comes back as the service's own refusal.
    const std::string refused = CallValidateLogin(id, "wrong", "", LoginCodeGenerator().Generate(Utf8ToWide(id)));
    EXPECT_FALSE(refused.empty());
    EXPECT_EQ(refused.find("Success"), std::string::npos) << refused;
}

}  // namespace
