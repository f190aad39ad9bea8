// Signing enrolments driven through the real window: Login, confirmation,
// Download with the key pair made on a SoftHSM2 token, against the simulator.
#include <QLabel>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "providers/ProviderCatalogue.h"
#include "tests/app/download_support.h"
#include "token/KeyGeneration.h"

using e2e::Enrolment;

namespace {

const SoftHsmToken::Object* Find(const std::vector<SoftHsmToken::Object>& objects, CK_OBJECT_CLASS c)
{
    for (const auto& o : objects)
        if (o.objectClass == c)
            return &o;
    return nullptr;
}

int Count(const std::vector<SoftHsmToken::Object>& objects, CK_OBJECT_CLASS c)
{
    int n = 0;
    for (const auto& o : objects)
        n += o.objectClass == c;
    return n;
}

}  // namespace

TEST_F(Enrolment, SigningCertificateIsStoredBesideItsKeyAndConfirmed)
{
    e2e::Snap(window.get(), "screen-1-login");
    ASSERT_TRUE(Login(std::string("#") + SimDemo::Signing.Id, SimDemo::Signing.ChallengeCode))
        << ::testing::PrintToString(ui.Texts());
    EXPECT_EQ(window->ControlAs<QComboBox>(ctl::ProviderList)->currentText(), e2e::Provider);
    TypeTokenPassword(token.userPin());
    e2e::Snap(window.get(), "screen-2-confirmation");
    ClickDownload();
    e2e::Snap(window.get(), "screen-3-final");

    EXPECT_TRUE(OnFinalScreen()) << ::testing::PrintToString(ui.Texts());
    EXPECT_TRUE(ui.Messages().empty()) << ::testing::PrintToString(ui.Texts());
    EXPECT_TRUE(Session().AdviceText.ends_with(L"path:\r \n TRUST KEY CSP V1.0"));
    EXPECT_TRUE(window->ControlAs<QLabel>(ctl::AdviceLabel)->text().endsWith("path: \n TRUST KEY CSP V1.0"));

    const SimState state = sim.state();
    EXPECT_EQ(state.count(SimDemo::Signing.Id, "downloads"), 1);
    EXPECT_EQ(state.count(SimDemo::Signing.Id, "confirmations"), 1);
    EXPECT_EQ(state.value(std::string("app.") + SimDemo::Signing.Id + ".download.0.cspSelected"), e2e::Provider);

    const auto objects = token.Objects();
    ASSERT_EQ(Count(objects, CKO_CERTIFICATE), 1);
    const auto* cert = Find(objects, CKO_CERTIFICATE);
    const auto* priv = Find(objects, CKO_PRIVATE_KEY);
    const auto* pub = Find(objects, CKO_PUBLIC_KEY);
    ASSERT_TRUE(priv && pub);
    EXPECT_EQ(cert->id, priv->id);
    EXPECT_EQ(cert->label, priv->label);
    EXPECT_EQ(priv->id.size(), 39u);
    const e2e::RsaPublic certKey = e2e::CertificatePublicKey(cert->value);
    ASSERT_FALSE(certKey.modulus.empty());
    EXPECT_EQ(certKey.modulus, e2e::WithoutLeadingZeros(pub->modulus));
    EXPECT_EQ(certKey.exponent, e2e::WithoutLeadingZeros(pub->publicExponent));
    EXPECT_EQ(certKey.modulus.size() * 8, 2048u);
}

TEST_F(Enrolment, WrongTokenPasswordLeavesTheScreenUsableForTheRightOne)
{
    ASSERT_TRUE(Login(std::string("#") + SimDemo::Signing.Id, SimDemo::Signing.ChallengeCode));
    TypeTokenPassword("not-the-pin");
    ClickDownload();
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Please Enter Valid Token Password."});
    EXPECT_FALSE(Session().Finished);
    EXPECT_TRUE(control(ctl::Download)->isEnabled());
    EXPECT_TRUE(control(ctl::TokenPasswordBox)->isEnabled());
    EXPECT_EQ(sim.state().count(SimDemo::Signing.Id, "downloads"), 0);

    // The token now counts a wrong password, so the next try is asked first.
    ui.Clear();
    ui.QueueAnswer(true);
    TypeTokenPassword(token.userPin());
    ClickDownload();
    EXPECT_EQ(ui.QuestionsAsked(), 1);
    EXPECT_TRUE(OnFinalScreen()) << ::testing::PrintToString(ui.Texts());
    EXPECT_EQ(sim.state().count(SimDemo::Signing.Id, "confirmations"), 1);
}

// What the window checks before it hands anything to the token: each stops
// with its message, touches neither token nor service, and leaves the screen
// usable.
TEST_F(Enrolment, TokenChoiceAndPasswordAreCheckedBeforeTheWorker)
{
    ASSERT_TRUE(Login(std::string("#") + SimDemo::Signing.Id, SimDemo::Signing.ChallengeCode));
    auto* list = window->ControlAs<QComboBox>(ctl::ProviderList);
    const int hint = list->findText("Connect a token and refresh");
    const int provider = list->findText(e2e::Provider);
    ASSERT_GE(hint, 0);
    ASSERT_GE(provider, 0);

    struct Case {
        const char* pin;
        int item;
        const char* message;
    } cases[] = {
        {"", provider, "Required Columns cannot be empty"},
        {"123456", hint, "Please select token name."},
        {"123456", -1, "Please select token name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ui.Clear();
        TypeTokenPassword(c.pin);
        list->setCurrentIndex(c.item);
        ClickDownload();
        EXPECT_EQ(ui.Messages(), (std::vector<ScriptedUi::Message>{{c.message, MessageIcon::None}}));
        EXPECT_FALSE(Session().Finished);
        EXPECT_TRUE(control(ctl::Download)->isEnabled());
    }
    EXPECT_TRUE(token.Objects().empty());
    EXPECT_EQ(sim.state().count(SimDemo::Signing.Id, "downloads"), 0);
}

// The selected item picks the first listed provider, in name order, whose
// name contains the item's text.
TEST_F(Enrolment, SelectedItemPicksTheFirstProviderWhoseNameContainsIt)
{
    ASSERT_TRUE(Login(std::string("#") + SimDemo::Signing.Id, SimDemo::Signing.ChallengeCode));
    const std::wstring provider = QString(e2e::Provider).toStdWString();
    const std::wstring longer = L"A " + provider + L" (second reader)";
    TokenListingMap[longer] = TokenListingMap.at(provider);
    ASSERT_EQ(window->ControlAs<QComboBox>(ctl::ProviderList)->currentText(), e2e::Provider);

    TypeTokenPassword(token.userPin());
    ClickDownload();
    EXPECT_TRUE(OnFinalScreen()) << ::testing::PrintToString(ui.Texts());
    const std::string chosen = QString::fromStdWString(longer).toStdString();
    EXPECT_EQ(Session().SelectedProviderName, chosen);
    EXPECT_EQ(sim.state().value(std::string("app.") + SimDemo::Signing.Id + ".download.0.cspSelected"), chosen);
}

// The key pair is made, then the service refuses the certificate: its reason
// is shown with a word that the new key stays, the workflow ends, and the new
// key pair stays on the token.
TEST_F(Enrolment, ServiceRefusingTheDownloadAfterTheKeyPairIsShownAndLocks)
{
    ASSERT_TRUE(Login(std::string("#") + SimDemo::AlreadyDownloaded.Id, SimDemo::AlreadyDownloaded.ChallengeCode));
    TypeTokenPassword(token.userPin());
    ClickDownload();

    EXPECT_EQ(ui.Messages(), (std::vector<ScriptedUi::Message>{
                                 {std::string("Certificate already downloaded for this application.\n\n") +
                                      KeyKeptAfterRequestNote,
                                  MessageIcon::None}}));
    EXPECT_TRUE(Locked());
    EXPECT_FALSE(OnFinalScreen());
    EXPECT_EQ(sim.state().count(SimDemo::AlreadyDownloaded.Id, "confirmations"), 0);
    const auto objects = token.Objects();
    EXPECT_EQ(Count(objects, CKO_PRIVATE_KEY), 1);
    EXPECT_EQ(Count(objects, CKO_CERTIFICATE), 0);
}

// No answer at all from the service after the key pair: the subscriber is
// told, rather than left with a silently locked window.
TEST_F(Enrolment, NoReplyToTheDownloadIsReported)
{
    ASSERT_TRUE(Login(std::string("#") + SimDemo::Signing.Id, SimDemo::Signing.ChallengeCode));
    sim.fail("DownloadCertificate", "drop");
    TypeTokenPassword(token.userPin());
    ClickDownload();
    EXPECT_EQ(ui.Messages(),
              (std::vector<ScriptedUi::Message>{
                  {std::string("Unable to download the certificate\n\n") + KeyKeptAfterRequestNote,
                   MessageIcon::Error}}));
    EXPECT_TRUE(Locked());
    EXPECT_EQ(Count(token.Objects(), CKO_PRIVATE_KEY), 1);  // a certificate may exist for it
}

// The token fails between the listing and the download: the module cannot be
// initialised, shows no token any more, or takes no session (pulled). The
// process goes on, the subscriber reads one message saying why, and since
// nothing reached the authority the screen stays usable: once the token is
// back, Refresh and Agree & Download complete the download.
TEST_F(Enrolment, TokenFailuresBeforeTheKeyPairAreReportedOnce)
{
    UseFaultModule();

    struct Case {
        const char* function;
        const char* rv;
        std::optional<std::string> text;  // nothing: any text
    } cases[] = {
        {"C_Initialize", "", std::nullopt},
        {"C_GetSlotList", "0", "You must have at least one slot available with a token present.\n "},
        {"C_OpenSession", "0xE0" /* CKR_TOKEN_NOT_PRESENT */,
         "Unable to open a session on the token. Connect the token, refresh the token list and try again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        StartAfresh();
        ui.Clear();
        ASSERT_TRUE(Login(std::string("#") + SimDemo::Signing.Id, SimDemo::Signing.ChallengeCode));
        ASSERT_EQ(window->ControlAs<QComboBox>(ctl::ProviderList)->currentText(), e2e::Provider);
        ::setenv("FAULTP11_FAIL", c.function, 1);
        ::setenv("FAULTP11_RV", c.rv, 1);
        TypeTokenPassword(token.userPin());
        ClickDownload();
        ::unsetenv("FAULTP11_FAIL");
        ::unsetenv("FAULTP11_RV");

        const auto messages = ui.Messages();
        ASSERT_EQ(messages.size(), 1u) << ::testing::PrintToString(ui.Texts());
        EXPECT_FALSE(messages[0].text.empty());
        if (c.text) {
            EXPECT_EQ(messages[0].text, *c.text);
        }
        EXPECT_FALSE(Locked());
        EXPECT_TRUE(control(ctl::Download)->isEnabled());
        EXPECT_TRUE(control(ctl::Refresh)->isEnabled());
        EXPECT_TRUE(control(ctl::ProviderList)->isEnabled());
        EXPECT_TRUE(control(ctl::TokenPasswordBox)->isEnabled());
        EXPECT_EQ(sim.state().count(SimDemo::Signing.Id, "downloads"), 0);
        EXPECT_TRUE(token.Objects().empty());
    }
    // The token is back: what the message says works.
    ui.Clear();
    window->RefreshTokenList();  // what Refresh runs after its wait dialog
    TypeTokenPassword(token.userPin());
    ClickDownload();
    EXPECT_TRUE(OnFinalScreen()) << ::testing::PrintToString(ui.Texts());
    EXPECT_EQ(sim.state().count(SimDemo::Signing.Id, "confirmations"), 1);
}

// A token whose password is locked is not tried; a certificate that reads
// back wrong from the token is not confirmed. Either way the subscriber reads
// one message, the workflow ends and the final screen never appears.
TEST_F(Enrolment, LockedTokenOrUnverifiedCertificateEndsWithoutSuccess)
{
    UseFaultModule();

    struct Case {
        const char* name;
        std::vector<std::pair<const char*, unsigned long>> settings;
        int downloads;  // downloads the simulator has seen afterwards
        const char* said;  // part of the one message
        bool locked;       // the request reached the authority
    } cases[] = {
        {"locked", {{"FAULTP11_TOKEN_FLAGS_SET", CKF_USER_PIN_LOCKED}}, 0, "has locked its password", false},
        {"read back", {{"FAULTP11_ALTER_ATTRIBUTE", CKA_VALUE}, {"FAULTP11_ALTER_CLASS", CKO_CERTIFICATE}}, 1,
         "did not match the certificate issued", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartAfresh();
        ui.Clear();
        ASSERT_TRUE(Login(std::string("#") + SimDemo::Signing.Id, SimDemo::Signing.ChallengeCode));
        for (const auto& [name, value] : c.settings)
            ::setenv(name, std::to_string(value).c_str(), 1);
        TypeTokenPassword(token.userPin());
        ClickDownload();
        for (const auto& [name, value] : c.settings)
            ::unsetenv(name);

        const auto messages = ui.Messages();
        ASSERT_EQ(messages.size(), 1u) << ::testing::PrintToString(ui.Texts());
        EXPECT_EQ(messages[0].icon, MessageIcon::Error);
        EXPECT_NE(messages[0].text.find(c.said), std::string::npos) << messages[0].text;
        EXPECT_EQ(Locked(), c.locked);
        EXPECT_FALSE(OnFinalScreen());
        EXPECT_EQ(sim.state().count(SimDemo::Signing.Id, "downloads"), c.downloads);
        EXPECT_EQ(sim.state().count(SimDemo::Signing.Id, "confirmations"), 0);
    }
    EXPECT_EQ(Count(token.Objects(), CKO_CERTIFICATE), 1);  // kept on the token
}

namespace {

// An application whose status says a certificate was issued already.
std::string StatusFifteenData()
{
    const std::string path = std::filesystem::absolute("status15.data").string();
    std::ofstream(path) << "[application 7654321]\n"
                           "ChallengeCode = stat7654\n"
                           "StatusID = 115\n"
                           "CommonName = Status Fifteen\n"
                           "CertificateTypeDescription = Signing\n"
                           "TokenType = U\n";
    return path;
}

struct StatusFifteen : Enrolment {
    StatusFifteen() : Enrolment({"--data", StatusFifteenData()}) {}
};

}  // namespace

TEST_F(StatusFifteen, AlreadyDownloadedStatusStopsBeforeTheToken)
{
    ASSERT_TRUE(Login("#7654321", "stat7654")) << ::testing::PrintToString(ui.Texts());
    TypeTokenPassword(token.userPin());
    ClickDownload();
    EXPECT_EQ(ui.Messages(), (std::vector<ScriptedUi::Message>{
                                 {"Certificate already downloaded.", MessageIcon::Error}}));
    EXPECT_FALSE(Session().Finished);
    EXPECT_EQ(sim.state().count("7654321", "downloads"), 0);
    EXPECT_TRUE(token.Objects().empty());
}
