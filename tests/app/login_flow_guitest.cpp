// The Login click against the authority simulator: the confirmation screen
// for a signing and an encryption application, server prefixes, the
// refusals made before any network use, and what the DN fetch may answer.
#include "tests/app/login_support.h"

#include <QComboBox>

#include "session/EnrolmentSession.h"
#include "service/ServerProfile.h"
#include "tests/support/ForwardingProxy.h"
#include "tests/support/SoftHsmToken.h"

using namespace login_test;

namespace {

// Matched exactly, including the embedded newline and the spaces around it.
const std::string kOrganisationLabel = "Organization Name [O] \n ('Personal' if not specified in the application)";

// Rows in display order for the simulator's demo applications. Only the common name, email and
// certificate type differ between the signing and encryption applications that use this.
Rows ExpectedRows(const std::string& commonName, const std::string& email, const std::string& type)
{
    return {
        {"User Type", "Individual"},
        {"Certificate Class", "Class 3 Individual"},
        {"Certificate Validity", "2 years"},
        {"Token Type", "USB Token"},
        {"Common Name[CN](Name as in the Application Form)", commonName},
        {"Email ID", email},
        {kOrganisationLabel, "Personal"},
        {"Locality [L]", "Pune"},
        {"State or Provinence [S]", "Maharashtra"},
        {"Country [C]", "India"},
        {"Postal Code", "411001"},
        {"Certificate Type", type},
        {"Mobile Number", "9876543210"},
    };
}

using LoginFlow = LoginFixture;

}  // namespace

TEST_F(LoginFlow, SigningApplicationReachesTheConfirmationScreenWithItsTokens)
{
    SoftHsmToken token;
    const auto vendor = token.InstallModuleAs("trustkey", "libwdpkcs.so");
    thePKCS11Manager.locations.registry = token.WriteProviderRegistry({{"TRUST KEY CSP V1.0", (vendor / "libtk.so").string()}});
    StartSim();

    Login("#1234567", "sign1234");

    // gtest builds the streamed text only when the check fails, that is when a message exists, so
    // front() always has an element.
    EXPECT_TRUE(ui.Messages().empty()) << ui.Texts().front();
    EXPECT_EQ(DnRows(), ExpectedRows("Asha Rao", "asha.rao@example.com", "Signing"));
    // The ID is stored without the '#' marker. The subscriber ID comes from the simulator's reply.
    EXPECT_EQ(window().DnRowValues.ApplicationId, "1234567");
    EXPECT_EQ(window().DnRowValues.SubscriberId, "74567");
    EXPECT_EQ(Session().CertificateType, "Signing");
    EXPECT_TRUE(Session().LoggedIn);
    EXPECT_TRUE(Session().DnAccepted);
    EXPECT_EQ(Session().LoginFailureCount, 0);

    // Login controls gone, step 2 shown with the token branch.
    for (int id : {ctl::ApplicationIdBox, ctl::ChallengeCodeBox, ctl::Login, ctl::ExitStep1,
                   ctl::ApplicationIdMark, ctl::ChallengeCodeMark})
        EXPECT_FALSE(Visible(id)) << id;
    for (int id : {ctl::YesRadio, ctl::NoRadio, ctl::Download, ctl::Reject, ctl::TermsCheck, ctl::ProviderList,
                   ctl::Refresh, ctl::TokenPasswordBox, ctl::ApplicationIdDisplay, ctl::DnList})
        EXPECT_TRUE(Visible(id)) << id;
    // After login the terms box and the Yes radio are already checked.
    EXPECT_TRUE(Checked(ctl::TermsCheck));
    EXPECT_TRUE(Checked(ctl::YesRadio));
    EXPECT_TRUE(Checked(ctl::UsbTokenRadio));
    EXPECT_FALSE(Enabled(ctl::SoftTokenRadio));  // a USB token application
    EXPECT_EQ(window().ImageOf(ctl::Step1Image), bmp::Step1Done);
    EXPECT_EQ(window().ImageOf(ctl::Step2Image), bmp::Step2Current);
    EXPECT_EQ(Text(ctl::ApplicationIdCaption), " Application ID: ");
    EXPECT_EQ(Text(ctl::ApplicationIdDisplay), "1234567");

    // The provider list was read when the screen appeared.
    auto* providers = window().ControlAs<QComboBox>(ctl::ProviderList);
    // The list holds two entries although this test registered one provider, and the registered
    // one is selected.
    ASSERT_EQ(providers->count(), 2);
    EXPECT_EQ(providers->currentText(), "TRUST KEY CSP V1.0");
    EXPECT_EQ(window().ChosenModulePath, (vendor / "libwdpkcs.so").wstring());

    // Per-application counters kept by the simulator: exactly one login call and one DN fetch, so
    // the flow made no repeat calls.
    const SimState state = sim().state();
    EXPECT_EQ(state.count("1234567", "logins"), 1);
    EXPECT_EQ(state.count("1234567", "dnFetches"), 1);
}

TEST_F(LoginFlow, EncryptionApplicationHidesTheTokenBranch)
{
    StartSim();
    Login("#2345678", "encr2345");

    EXPECT_TRUE(ui.Messages().empty());
    EXPECT_EQ(DnRows(), ExpectedRows("Ravi Kumar", "ravi.kumar@example.com", "Encryption"));
    for (int id : {ctl::ProviderLabel, ctl::ProviderList, ctl::Refresh, ctl::TokenPasswordLabel,
                   ctl::TokenPasswordBox})
        EXPECT_FALSE(Visible(id)) << id;
    EXPECT_TRUE(Visible(ctl::Download));
    EXPECT_EQ(Text(ctl::ApplicationIdDisplay), "2345678");
}

// '$' reaches the test server, which the fixture also points at the
// simulator; every leading marker is dropped from the ID shown.
TEST_F(LoginFlow, TestServerPrefixLogsInWithoutTheMarker)
{
    StartSim();
    // Both leading '$' markers are stripped, so the session keeps the text "98765" and the number
    // 98765.
    Login("$$98765", "pan98765");
    EXPECT_TRUE(ui.Messages().empty());
    EXPECT_EQ(Text(ctl::ApplicationIdDisplay), "98765");
    EXPECT_EQ(Session().ApplicationIdInput, L"98765");
    EXPECT_EQ(Session().ApplicationIdNumber, 98765);
    // The update URL follows the server picked by the marker, and the fixture points that server
    // at the simulator.
    EXPECT_EQ(TheServerProfile().UpdateUrl, sim().baseUrl() + "/downloads/Quillet/Quillet.exe");
    const Rows rows = DnRows();
    // Searched anywhere in the list, since this test does not fix the row's position.
    EXPECT_NE(std::find(rows.begin(), rows.end(), std::pair<std::string, std::string>{"Pan Number", "ABCPM1234K"}),
              rows.end());
}

// Empty fields, malformed IDs and an ID too long for the secure code are
// refused before anything goes out: the "server" here only records.
TEST_F(LoginFlow, BadInputIsRefusedBeforeAnyNetworkUse)
{
    // The proxy serves only as a recorder. The internal server points at its port, and an empty
    // request list at the end shows that no case reached the network.
    ForwardingProxy recorder;
    PointServerAt(ServerKind::Internal, "http://127.0.0.1:" + std::to_string(recorder.port()));
    const std::string tooLong =
        "This Application ID is too long to be sent securely (at most 9 digits). Please contact Tavrin support.";
    struct Case {
        const char* id;
        const char* code;
        std::string message;
    };
    // Empty fields give kRequired, and 4 or 11 digits, letters, a sign, a blank or a bare marker
    // give kInvalid. "#1234567890" has ten digits: it passes the format check but exceeds the
    // nine-digit limit, so it gets tooLong rather than kInvalid.
    const Case cases[] = {
        {"", "", kRequired},           {"#1234567", "", kRequired},    {"", "sign1234", kRequired},
        {"#1234", "x", kInvalid},      {"#12345678901", "x", kInvalid}, {"#12a45", "x", kInvalid},
        {"#", "x", kInvalid},          {"#-12345", "x", kInvalid},      {"#1234567890", "x", tooLong},
        {"# 12345", "x", kInvalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ui.Clear();
        Login(c.id, c.code);
        EXPECT_EQ(ui.Messages(), (std::vector<ScriptedUi::Message>{{c.message, MessageIcon::Error}}));
        EXPECT_TRUE(OnLoginScreen());
        // The typed text, marker included, stays in the session even when it is refused.
        EXPECT_EQ(Session().ApplicationIdInput, QString(c.id).toStdWString());  // kept as typed
    }
    EXPECT_TRUE(recorder.requestLines().empty());
    EXPECT_FALSE(Session().LoggedIn);
}

TEST_F(LoginFlow, DnFetchRefusalKeepsTheLoginScreen)
{
    StartSim();
    // The failure reply carries a URL-encoded message, which is shown decoded. LoggedIn is already
    // true because the login call succeeded before the DN fetch failed.
    sim().fail("FetchDNDetails", "failure", "message=Application%20is%20on%20hold");
    Login("#1234567", "sign1234");
    EXPECT_EQ(ui.Messages(), (std::vector<ScriptedUi::Message>{{"Application is on hold", MessageIcon::Error}}));
    EXPECT_TRUE(Session().LoggedIn);
    EXPECT_TRUE(OnLoginScreen());

    // A reply that is no answer at all gets a message of its own, not an empty box.
    ui.Clear();
    // A reply that cannot be read as an answer. The test only requires a single message that is
    // not empty.
    sim().fail("FetchDNDetails", "garbage");
    Login("#1234567", "sign1234");
    ASSERT_EQ(ui.Messages().size(), 1u);
    EXPECT_FALSE(ui.Messages()[0].text.empty());
    EXPECT_TRUE(OnLoginScreen());

    // And the next attempt goes through.
    ui.Clear();
    // Passing here shows the injected failures did not affect this call.
    Login("#1234567", "sign1234");
    EXPECT_TRUE(ui.Messages().empty());
    EXPECT_FALSE(OnLoginScreen());
}

TEST_F(LoginFlow, SslServerCertificatesStopAtTheList)
{
    StartSim();
    // A nine-digit ID, the longest accepted. The DN list is filled before the refusal, so its last
    // row is the mobile number.
    Login("#123456789", "ssl12345");
    EXPECT_EQ(ui.Messages(),
              (std::vector<ScriptedUi::Message>{{"Not supported for SSL Server certificates", MessageIcon::Error}}));
    EXPECT_TRUE(OnLoginScreen());
    EXPECT_TRUE(Visible(ctl::DnList));
    EXPECT_EQ(DnRows().back(), (std::pair<std::string, std::string>{"Mobile Number", "9876543210"}));

    // Logging in again builds the list afresh instead of adding to it.
    const size_t rows = DnRows().size();
    // The count must match the first login's. If rows were appended, the count would double.
    Login("#123456789", "ssl12345");
    EXPECT_EQ(DnRows().size(), rows);
}

TEST_F(LoginFlow, YesAndNoSwitchDownloadAndReject)
{
    StartSim();
    Login("#1234567", "sign1234");
    ASSERT_TRUE(ui.Messages().empty());

    // No unchecks Yes and the terms box, clears DnAccepted, disables Download and enables Reject,
    // each with its matching image. Yes below reverses each of these.
    window().NoClicked();
    EXPECT_TRUE(Checked(ctl::NoRadio));
    EXPECT_FALSE(Checked(ctl::YesRadio));
    EXPECT_FALSE(Checked(ctl::TermsCheck));
    EXPECT_FALSE(Session().DnAccepted);
    EXPECT_FALSE(Enabled(ctl::Download));
    EXPECT_EQ(window().ImageOf(ctl::Download), bmp::DownloadUnusable);
    EXPECT_TRUE(Enabled(ctl::Reject));
    EXPECT_EQ(window().ImageOf(ctl::Reject), bmp::RejectUsable);

    window().YesClicked();
    EXPECT_TRUE(Checked(ctl::YesRadio));
    EXPECT_FALSE(Checked(ctl::NoRadio));
    EXPECT_TRUE(Checked(ctl::TermsCheck));
    EXPECT_TRUE(Session().DnAccepted);
    EXPECT_TRUE(Enabled(ctl::Download));
    EXPECT_EQ(window().ImageOf(ctl::Download), bmp::DownloadUsable);
    EXPECT_FALSE(Enabled(ctl::Reject));
    EXPECT_EQ(window().ImageOf(ctl::Reject), bmp::RejectUnusable);
}
