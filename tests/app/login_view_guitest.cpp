// How the confirmation view shows what the authority recorded: the validity
// suffix, the token-type names and radios, the Aadhaar row, the Reject rule
// of combined classes, and the SSL-server refusal, each from an application
// of the simulator's data file.
#include "tests/app/login_support.h"

using namespace login_test;

namespace {

const char* kApplications = R"(
[application 7654321]
ChallengeCode = code7654
TokenType = S
CertificateClassDescription = Class 2 Doc Signer
DURATIONOFCERTIFICATE = 1
CertificateTypeDescription = Signing

[application 7654322]
ChallengeCode = code7654
TokenType = S
CertificateClassDescription = Class 3 Individual
DURATIONOFCERTIFICATE = 01
CertificateTypeDescription = Signing

[application 7654323]
ChallengeCode = code7654
TokenType = U
CertificateTypeDescription = Signing

[application 7654324]
ChallengeCode = code7654
TokenType = Cloud
CertificateClassDescription = Class 3 COMBO
DURATIONOFCERTIFICATE = 2
CertificateTypeDescription = Encryption

[application 1212121]
ChallengeCode = code7654
CertificateTypeDescription = Signing

[application 7654325]
ChallengeCode = code7654
CertificateTypeDescription = Encryption ssl server
)";

using Row = std::pair<std::string, std::string>;

struct LoginView : LoginFixture {
    TempDir dataDir{"simdata"};
    void SetUp() override
    {
        LoginFixture::SetUp();
        StartSim({"--data", WriteSimData(dataDir, kApplications)});
    }
    bool HasRow(const Row& row)
    {
        const Rows rows = DnRows();
        return std::find(rows.begin(), rows.end(), row) != rows.end();
    }
    void LoginAs(const char* id, const char* challengeCode = "code7654")
    {
        NewWindow();
        ui.Clear();
        Login(QString("#") + id, challengeCode);
    }
};

}  // namespace

TEST_F(LoginView, ValidityAndTokenTypeRules)
{
    struct Case {
        const char* id;
        Row validity;
        Row tokenType;  // empty label: no token type row
        bool softEnabled, softChecked, usbEnabled;
    };
    const Case cases[] = {
        // A soft-token application of a class that needs a USB token.
        {"7654321", {"Certificate Validity", "1 year"}, {"Token Type", "SOFT Token"}, false, false, true},
        {"7654322", {"Certificate Validity", "01 years"}, {"Token Type", "SOFT Token"}, true, true, false},
        {"7654323", {"Certificate Validity", " years"}, {"Token Type", "USB Token"}, false, false, true},
        {"7654324", {"Certificate Validity", "2 years"}, {"Token Type", "Cloud"}, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        LoginAs(c.id);
        ASSERT_TRUE(ui.Messages().empty()) << ui.Texts().front();
        EXPECT_TRUE(HasRow(c.validity));
        EXPECT_TRUE(HasRow(c.tokenType));
        EXPECT_EQ(DnRows().front(), (Row{"User Type", ""}));  // always shown
        EXPECT_EQ(Enabled(ctl::SoftTokenRadio), c.softEnabled);
        EXPECT_EQ(Checked(ctl::SoftTokenRadio), c.softChecked);
        EXPECT_EQ(Enabled(ctl::UsbTokenRadio), c.usbEnabled);
        EXPECT_TRUE(Checked(ctl::UsbTokenRadio));  // set last, whatever the rule did
        EXPECT_EQ(window().DnRowValues.CertificateValidity, c.validity.second);
        EXPECT_EQ(window().DnRowValues.TokenType, c.tokenType.second);
    }
    // Rows without a value are left out; the three fixed rows stay.
    LoginAs("7654323");
    EXPECT_EQ(DnRows(), (Rows{{"User Type", ""}, {"Certificate Validity", " years"}, {"Token Type", "USB Token"},
                              {"Certificate Type", "Signing"}}));
}

TEST_F(LoginView, AadhaarRowComesFromTheElementOutsideTheContract)
{
    LoginAs(SimDemo::Aadhaar.Id, SimDemo::Aadhaar.ChallengeCode);
    ASSERT_TRUE(ui.Messages().empty());
    EXPECT_EQ(DnRows().back(), (Row{"Aadhaar Number", "XXXXXXXX4321"}));
    EXPECT_EQ(window().DnRowValues.AadhaarResponseCode, "7A1C4E2B9D0F4F3A8B6C");
    EXPECT_EQ(window().DnRowValues.HashedAadhaar.size(), 64u);
}

TEST_F(LoginView, NoKeepsRejectClosedForTheEncryptionPartOfACombinedClass)
{
    LoginAs("7654324");
    ASSERT_TRUE(ui.Messages().empty());
    window().NoClicked();
    EXPECT_FALSE(Enabled(ctl::Download));
    EXPECT_FALSE(Enabled(ctl::Reject));
    EXPECT_EQ(window().ImageOf(ctl::Reject), bmp::RejectUnusable);
}

TEST_F(LoginView, SslServerWinsOverEncryption)
{
    LoginAs("7654325");
    EXPECT_EQ(ui.Messages(),
              (std::vector<ScriptedUi::Message>{{"Not supported for SSL Server certificates", MessageIcon::Error}}));
    EXPECT_TRUE(OnLoginScreen());
}

TEST_F(LoginView, OnlyTheServerMarkerIsDroppedFromTheIdShown)
{
    LoginAs("1212121");
    ASSERT_TRUE(ui.Messages().empty());
    EXPECT_EQ(Text(ctl::ApplicationIdDisplay), "1212121");
    EXPECT_EQ(Session().ApplicationIdInput, L"1212121");
}
