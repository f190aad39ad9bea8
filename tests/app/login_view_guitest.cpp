// How the confirmation view shows what the authority recorded: the validity
// suffix, the token-type names and radios, the Aadhaar row, the Reject rule
// of combined classes, and the SSL-server refusal, each from an application
// of the simulator's data file.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QHeaderView>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>

#include "app/ScreenDpi.h"

#include "tests/app/WindowTestKit.h"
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

[application 7654326]
ChallengeCode = code7654
TokenType = U
UserTypeDescription = Organisation
CertificateClassDescription = Class 3 Organisation Signing and Encryption Combined
DURATIONOFCERTIFICATE = 2
CommonName = Venkataraghavan Subramaniam Iyer Ramachandran Krishnaswamy
EmailID = venkataraghavan.subramaniam.iyer.ramachandran@northern-districts.example.org
Organization = Tavrin Certifying Authority Private Limited, Regional Office of the Northern Districts
OrganizationUnit = Registration and Verification of Subscriber Identities
Locality = Thiruvananthapuram
State = Kerala
Country = IN
PinCode = 695001
MobileNumber = 9876543210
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

// The token-type radios show what the rule above set; nothing the subscriber
// does with mouse, keyboard or a screen reader's actions changes them, and a
// screen reader still reads them as radio buttons with their state.
TEST_F(LoginView, TokenTypeRadiosOnlyShowTheType)
{
    for (const char* id : {"7654321", "7654322", "7654324"}) {
        SCOPED_TRACE(id);
        LoginAs(id);
        ASSERT_TRUE(ui.Messages().empty()) << ui.Texts().front();
        const bool soft = Checked(ctl::SoftTokenRadio), usb = Checked(ctl::UsbTokenRadio);
        for (int radioId : {ctl::SoftTokenRadio, ctl::UsbTokenRadio}) {
            auto* radio = window().ControlAs<QRadioButton>(radioId);
            kit::Click(radio);
            kit::Click(radio);
            for (int key : {int(Qt::Key_Space), int(Qt::Key_Select)}) {
                radio->setFocus();
                kit::KeyDown(radio, key);
                kit::KeyUp(radio, key);
            }
            radio->click();
            QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(radio);
            ASSERT_NE(reader, nullptr);
            if (QAccessibleActionInterface* actions = reader->actionInterface())
                for (const QString& action : actions->actionNames())
                    actions->doAction(action);
            QApplication::processEvents();
            EXPECT_EQ(Checked(ctl::SoftTokenRadio), soft) << radioId;
            EXPECT_EQ(Checked(ctl::UsbTokenRadio), usb) << radioId;

            EXPECT_EQ(reader->role(), QAccessible::RadioButton);
            EXPECT_EQ(reader->text(QAccessible::Name), radio->text());
            EXPECT_EQ(bool(reader->state().checked), radio->isChecked());
            EXPECT_EQ(bool(reader->state().disabled), !radio->isEnabled());
            EXPECT_TRUE(reader->state().readOnly);
        }
    }
}

// Long details at the small and the large screen DPI: the columns fit the
// list, so nothing hides behind a horizontal scroll bar; a value too long for
// its column wraps onto more lines of its row, and every text is also its
// own tooltip (a single word longer than the column shows there in full).
TEST_F(LoginView, EveryDetailIsReadableWithoutScrollingSideways)
{
    for (int dpi : {96, 144}) {
        SCOPED_TRACE(dpi);
        SetScreenDpiOverride(dpi);
        LoginAs("7654326");
        SetScreenDpiOverride(std::nullopt);
        ASSERT_TRUE(ui.Messages().empty()) << ui.Texts().front();
        window().show();
        QApplication::processEvents();
        QTreeWidget* list = window().DnListControl;
        ASSERT_GE(list->topLevelItemCount(), 12);

        EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
        EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
        EXPECT_LE(list->columnWidth(0) + list->columnWidth(1), list->viewport()->width());
        EXPECT_GE(list->columnWidth(1), list->viewport()->width() * 2 / 5);

        const QFontMetrics metrics(list->font());
        for (int row = 0; row < list->topLevelItemCount(); ++row) {
            QTreeWidgetItem* item = list->topLevelItem(row);
            for (int column = 0; column < 2; ++column) {
                const QString text = item->text(column);
                SCOPED_TRACE(text.toStdString());
                EXPECT_EQ(item->toolTip(column), text);
                // Words that fit a line are all on screen: the row is tall
                // enough for the lines the text wraps into.
                const QRect cell = list->visualItemRect(item);
                const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
                const int width = list->columnWidth(column) - 2 * margin;
                const QStringList words = text.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
                const bool wrappable = std::all_of(words.begin(), words.end(), [&](const QString& w) {
                    return metrics.horizontalAdvance(w) <= width;
                });
                if (wrappable) {
                    const int needed = metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, text).height();
                    EXPECT_GE(cell.height(), needed);
                }
            }
        }
        window().hide();
    }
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
