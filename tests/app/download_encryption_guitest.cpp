// Encryption enrolments driven through the real window: the password dialog,
// the download, the save dialog and the saved PKCS#12 file, against the
// simulator.
#include <QLabel>
#include <openssl/pkcs12.h>
#include <sys/stat.h>

#include <fstream>

#include "tests/app/download_support.h"
#include "tests/support/Pkcs12Check.h"

using e2e::Enrolment;
namespace fs = std::filesystem;

namespace {

const std::string kId = SimDemo::Encryption.Id;

}  // namespace

TEST_F(Enrolment, EncryptionCertificateIsSavedOwnerOnlyAndOpensWithItsPassword)
{
    ASSERT_TRUE(Login("#" + kId, SimDemo::Encryption.ChallengeCode)) << ::testing::PrintToString(ui.Texts());
    EXPECT_FALSE(control(ctl::TokenPasswordBox)->isVisible());

    TempDir dir;
    const fs::path file = dir.path() / "encryption.pfx";
    ui.QueueSaveFileName(file.string());
    e2e::AnswerPasswordDialog("secret12", "secret12");
    ClickDownload();

    EXPECT_TRUE(ui.Messages().empty()) << ::testing::PrintToString(ui.Texts());
    EXPECT_TRUE(OnFinalScreen());
    EXPECT_TRUE(Session().AdviceText.ends_with(L" " + file.wstring()));
    EXPECT_TRUE(OpensWithPassword(file, "secret12"));
    EXPECT_FALSE(OpensWithPassword(file, "secret13"));
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(sim.state().count(kId, "confirmations"), 1);
    EXPECT_EQ(Session().EncryptionPassword, "");  // consumed by the download
}

// A file that cannot be written is reported, and the download is not
// confirmed: the service must not count a certificate the subscriber never got.
TEST_F(Enrolment, SaveThatFailsIsReportedAndNotConfirmed)
{
    ASSERT_TRUE(Login("#" + kId, SimDemo::Encryption.ChallengeCode));
    TempDir dir;
    const fs::path notAFolder = dir.path() / "plain-file";
    std::ofstream(notAFolder) << "x";
    ui.QueueSaveFileName((notAFolder / "encryption.pfx").string());
    e2e::AnswerPasswordDialog("secret12", "secret12");
    ClickDownload();

    // The save dialog comes back after the failure; cancelling it ends the attempt.
    const auto messages = ui.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(messages[0].text.starts_with("Failed to save the certificate: ")) << messages[0].text;
    EXPECT_EQ(messages[0].icon, MessageIcon::Error);
    EXPECT_EQ(messages[1], (ScriptedUi::Message{"Failed to save the certificate", MessageIcon::Error}));
    EXPECT_EQ(sim.state().count(kId, "downloads"), 1);
    EXPECT_EQ(sim.state().count(kId, "confirmations"), 0);
    EXPECT_FALSE(OnFinalScreen());
    EXPECT_FALSE(Session().Finished);
    EXPECT_TRUE(control(ctl::Download)->isEnabled());
}

// The certificate exists only in memory after the download: a failed save
// lets the subscriber choose another place, and only then is it confirmed.
TEST_F(Enrolment, SaveThatFailsCanBeRetriedElsewhere)
{
    ASSERT_TRUE(Login("#" + kId, SimDemo::Encryption.ChallengeCode));
    TempDir dir;
    const fs::path notAFolder = dir.path() / "plain-file";
    std::ofstream(notAFolder) << "x";
    const fs::path good = dir.path() / "encryption.pfx";
    ui.QueueSaveFileName((notAFolder / "encryption.pfx").string());
    ui.QueueSaveFileName(good.string());
    e2e::AnswerPasswordDialog("secret12", "secret12");
    ClickDownload();

    const auto messages = ui.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.starts_with("Failed to save the certificate: ")) << messages[0].text;
    EXPECT_TRUE(fs::exists(good));
    EXPECT_EQ(sim.state().count(kId, "downloads"), 1);
    EXPECT_EQ(sim.state().count(kId, "confirmations"), 1);
    EXPECT_TRUE(OnFinalScreen());
}

TEST_F(Enrolment, EncryptionBranchStopsQuietlyOrReportsAsTheSubscriberChose)
{
    ASSERT_TRUE(Login("#" + kId, SimDemo::Encryption.ChallengeCode));

    // A password too short: the length message only, nothing downloaded.
    e2e::AnswerPasswordDialog("short", "short");
    ClickDownload();
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Password length should not be less than 6 digit. "});
    EXPECT_EQ(sim.state().count(kId, "downloads"), 0);

    // Terms not accepted: nothing else happens.
    ui.Clear();
    window->ControlAs<QCheckBox>(ctl::TermsCheck)->setChecked(false);
    ClickDownload();
    EXPECT_EQ(ui.Messages(), (std::vector<ScriptedUi::Message>{
                                 {"Please click Check box for Agree and Download", MessageIcon::None}}));
    EXPECT_FALSE(Session().LoggedIn);

    // Save dialog cancelled: the download happened, nothing is confirmed.
    ui.Clear();
    window->ControlAs<QCheckBox>(ctl::TermsCheck)->setChecked(true);
    e2e::AnswerPasswordDialog("secret12", "secret12");
    ClickDownload();
    EXPECT_EQ(ui.Messages(), (std::vector<ScriptedUi::Message>{
                                 {"Failed to save the certificate", MessageIcon::Error}}));
    EXPECT_EQ(sim.state().count(kId, "downloads"), 1);
    EXPECT_EQ(sim.state().count(kId, "confirmations"), 0);
    EXPECT_TRUE(control(ctl::Download)->isEnabled());
}

// Download copies the subject rows into the request's fields every time; the
// Aadhaar values only when the rows hold a hashed Aadhaar, the telephone
// number never.
TEST_F(Enrolment, DownloadCopiesTheSubjectRowsIntoTheRequestFields)
{
    ASSERT_TRUE(Login("#" + kId, SimDemo::Encryption.ChallengeCode));
    for (const bool withAadhaar : {true, false}) {
        SCOPED_TRACE(withAadhaar);
        CsrFields& fields = Session().CsrFields;
        fields.HashedAadhaar = "earlier hash";
        fields.AadhaarResponseCode = "earlier code";
        fields.TelephoneNumber.clear();
        DnRows& rows = window->DnRowValues;
        rows.CommonName = withAadhaar ? "ASHA RAO" : "";
        rows.PostalCode = "560001";
        rows.HashedAadhaar = withAadhaar ? "hash" : "";
        rows.AadhaarResponseCode = "code";
        rows.TelephoneNumber = "080123";

        e2e::AnswerPasswordDialog("short", "short");  // stops after the copy
        ClickDownload();

        EXPECT_EQ(fields.CommonName, rows.CommonName);
        EXPECT_EQ(fields.PostalCode, "560001");
        EXPECT_EQ(fields.ApplicationId, rows.ApplicationId);
        EXPECT_EQ(fields.HashedAadhaar, withAadhaar ? "hash" : "earlier hash");
        EXPECT_EQ(fields.AadhaarResponseCode, withAadhaar ? "code" : "earlier code");
        EXPECT_EQ(fields.TelephoneNumber, "");
    }
    EXPECT_EQ(sim.state().count(kId, "downloads"), 0);
}

TEST_F(Enrolment, RefusedEncryptionDownloadLocksTheWorkflow)
{
    ASSERT_TRUE(Login("#" + kId, SimDemo::Encryption.ChallengeCode));
    sim.fail("DownloadCertificate", "failure", "message=No%20key%20today");
    e2e::AnswerPasswordDialog("secret12", "secret12");
    ClickDownload();
    EXPECT_EQ(ui.Messages(), (std::vector<ScriptedUi::Message>{
                                 {"Unable to download the encryption certificate :Error code(Tv_enc_001)",
                                  MessageIcon::Error}}));
    EXPECT_TRUE(Locked());
}
