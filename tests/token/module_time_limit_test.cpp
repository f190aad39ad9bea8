// A module that never returns from a call: the listing, the manager and the
// token check give it up after the time limit, name the call, never call it
// again, and the process ends without waiting for it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "providers/ProviderCatalogue.h"
#include "tests/providers/ProviderSourcesKit.h"
#include "tests/support/SoftHsmToken.h"
#include "tests/token/HangingModule.h"
#include "tests/token/TokenTestKit.h"
#include "token/ModuleCallLimit.h"
#include "token/Pkcs11Manager.h"
#include "token/Pkcs11Module.h"
#include "tokencheck/TokenCheck.h"

using namespace std::chrono_literals;
using tokentest::HangingModule;
using tokentest::Wide;

namespace {

// Drives a module that hangs in a chosen PKCS#11 call through the probe, the manager's Create, the
// token check and the provider listing with a 300 ms call limit. Each road must give up near the
// limit, remember which call hung, and answer at once the next time. The fixture sets the limit
// before every test and sets it back to zero after, so later tests do not inherit it. Took times a
// callable on the steady clock. The last test probes in a child process and needs a clean exit
// while the hung call is still outstanding.
constexpr auto kLimit = 300ms;

// A SoftHSM2 token exists for every test so that a working module is at hand beside the hanging
// one.
struct TimeLimitFixture : ::testing::Test {
    SoftHsmToken token;
    void SetUp() override { SetModuleCallLimit(kLimit); }
    void TearDown() override { SetModuleCallLimit(0ms); }
};

// Milliseconds that f takes.
template <class F>
long long Took(F&& f)
{
    // The steady clock is used so a change of wall-clock time cannot distort the measurement;
    // duration_cast truncates to whole milliseconds.
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

TEST_F(TimeLimitFixture, AModuleStuckInACallIsGivenUpAtTheLimitAndNeverCalledAgain)
{
    // The second case hangs only after C_Initialize has returned, so giving up must also work
    // part-way through the module's setup.
    for (const char* call : {"C_Initialize", "C_GetSlotList"}) {
        SCOPED_TRACE(call);
        HangingModule hanging(call);
        const std::wstring path = Wide(hanging.text());

        ProbeResult probe;
        const long long first = Took([&] { probe = PKCS11Manager::ProbeWithinLimit(path); });
        EXPECT_EQ(probe.outcome, ProbeOutcome::NoAnswer);
        EXPECT_EQ(probe.call, call);
        // The window is 280 ms (the limit less 20 ms of clock slack) up to 2300 ms: the probe must
        // really wait out the limit, but not the hang.
        EXPECT_GE(first, kLimit.count() - 20);
        EXPECT_LT(first, kLimit.count() + 2000);
        // Once the probe gives up, no function list is left current.
        EXPECT_EQ(CurrentFunctionList(), nullptr);
        // The stuck call is kept against the module's path; the quick answers below depend on that
        // record.
        EXPECT_EQ(StuckCall(path), call);

        // Known to be stuck: answered at once, from every road.
        const long long again = Took([&] { probe = PKCS11Manager::ProbeWithinLimit(path); });
        EXPECT_EQ(probe.outcome, ProbeOutcome::NoAnswer);
        // Under 100 ms, well below the 300 ms limit, shows the limit was not waited out again.
        EXPECT_LT(again, 100);
        EXPECT_LT(Took([&] { EXPECT_FALSE(PKCS11Manager::Create(path)); }), 100);
        const ModuleCheck check = CheckModule(hanging.text());
        EXPECT_EQ(check.unansweredCall, call);
        EXPECT_FALSE(check.ShowsToken());
        // rfind with position 0 returns 0 only when the reason starts with this text; the 300 in
        // it has to match kLimit.
        EXPECT_EQ(check.WhyNoToken().rfind("the module does not answer: " + std::string(call) +
                                               " did not return within 300 ms",
                                           0),
                  0u)
            << check.WhyNoToken();
    }
    // Other modules are not held up by the stuck ones.
    EXPECT_TRUE(PKCS11Manager::Create(Wide(SoftHsmToken::ModulePath())));
}

// The module is handed straight to CheckModule, without the manager probing it first.
TEST_F(TimeLimitFixture, TheTokenCheckGivesUpAModuleOnItsOwn)
{
    // The mechanism list is read within the limit like the token's details.
    for (const char* call : {"C_GetTokenInfo", "C_GetMechanismList"}) {
        SCOPED_TRACE(call);
        HangingModule hanging(call);
        ModuleCheck check;
        const long long took = Took([&] { check = CheckModule(hanging.text()); });
        EXPECT_EQ(check.unansweredCall, call);
        // Only an upper bound is checked here; it shows the check did not wait for the hang.
        EXPECT_LT(took, kLimit.count() + 2000);
    }
}

TEST_F(TimeLimitFixture, TheListingNamesTheProviderWhoseModuleDoesNotAnswer)
{
    sourcestest::IsolatedSources sources;
    HangingModule hanging("C_Initialize");
    sources.WriteP11KitModule("hanging", hanging.text(), "TRUST KEY CSP V1.0");
    sources.WriteP11KitModule("softhsm", SoftHsmToken::ModulePath(), "eToken Base Cryptographic Provider");

    // TokenListingMap is global, so it is cleared first for the size check to count only this
    // listing.
    TokenListingMap.clear();
    thePKCS11Manager.GetTokenListingName();
    // Only the SoftHSM2 provider is listed; the hanging provider appears in UnansweredProviders
    // instead, with its name and the call that hung.
    EXPECT_EQ(TokenListingMap.size(), 1u);
    EXPECT_TRUE(TokenListingMap.count(L"eToken Base Cryptographic Provider"));
    ASSERT_EQ(UnansweredProviders.size(), 1u);
    EXPECT_EQ(UnansweredProviders[0].name, L"TRUST KEY CSP V1.0");
    EXPECT_EQ(UnansweredProviders[0].call, "C_Initialize");

    const std::string report = RenderTokenCheck(RunTokenCheck(sources.locations()));
    EXPECT_NE(report.find("Does not answer: C_Initialize did not return within 300 ms\n"
                          "    Result: not listed: the module does not answer: C_Initialize"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("Result: listed as \"eToken Base Cryptographic Provider\""), std::string::npos) << report;

    // A listing without the stuck module says nothing of it.
    std::filesystem::remove(sources.p11kit() / "modules" / "hanging.module");
    thePKCS11Manager.GetTokenListingName();
    EXPECT_TRUE(UnansweredProviders.empty());
}

TEST_F(TimeLimitFixture, TheProcessEndsWithoutWaitingForTheStuckCall)
{
    // With the threadsafe style, gtest runs the death-test statement in a freshly started copy of
    // the test binary.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    HangingModule hanging("C_Initialize");
    // The child exits 0 only if the probe reported NoAnswer; std::exit is called while the hung
    // call is still running, so the expectation holds only if exiting does not wait for it.
    EXPECT_EXIT(
        {
            SetModuleCallLimit(kLimit);
            const bool stuck = PKCS11Manager::ProbeWithinLimit(Wide(hanging.text())).outcome == ProbeOutcome::NoAnswer;
            std::exit(stuck ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
