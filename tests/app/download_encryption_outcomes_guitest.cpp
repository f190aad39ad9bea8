// What the subscriber sees when an encryption download ends without a
// certificate and no reason from the service, and when the service refuses
// the confirmation of a saved file: through the real window, against the
// simulator.
#include <fstream>
#include <iterator>

#include "tests/app/download_support.h"

using e2e::Enrolment;
namespace fs = std::filesystem;

namespace {

const std::string kId = SimDemo::Encryption.Id;

std::string LogText()
{
    std::ifstream in("Log/Quillet.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// A reply without an error text gets the plain message, the log says the
// same, and the workflow is locked, whether the service's status was
// undecided or a failure.
TEST_F(Enrolment, EncryptionDownloadWithoutErrorTextSaysUnableToDownload)
{
    for (const char* status : {"Pending", "Failure"}) {
        SCOPED_TRACE(status);
        StartAfresh();
        ui.Clear();
        ASSERT_TRUE(Login("#" + kId, SimDemo::Encryption.ChallengeCode));
        sim.fail("DownloadCertificate", "status", std::string("status=") + status);
        const auto logBefore = LogText().size();
        e2e::AnswerPasswordDialog("secret12", "secret12");
        ClickDownload();
        EXPECT_EQ(ui.Messages(), (std::vector<ScriptedUi::Message>{
                                     {"Unable to download the certificate", MessageIcon::Error}}));
        EXPECT_NE(LogText().find(",Unable to download the certificate", logBefore), std::string::npos);
        EXPECT_TRUE(Locked());
        EXPECT_FALSE(OnFinalScreen());
    }
}

// A refused confirmation shows the service's text and leaves the controls as
// they are: the next Download runs the whole branch again and can succeed.
TEST_F(Enrolment, RefusedConfirmationIsShownAndDownloadMayBeRepeated)
{
    ASSERT_TRUE(Login("#" + kId, SimDemo::Encryption.ChallengeCode));
    TempDir dir;
    const fs::path first = dir.path() / "first.pfx";
    sim.fail("DownloadConfirmation", "failure", "message=Confirmation%20not%20recorded");
    ui.QueueSaveFileName(first.string());
    e2e::AnswerPasswordDialog("secret12", "secret12");
    const auto logBefore = LogText().size();
    ClickDownload();

    EXPECT_EQ(ui.Messages(), (std::vector<ScriptedUi::Message>{
                                 {"Confirmation not recorded", MessageIcon::Error}}));
    EXPECT_NE(LogText().find(",Confirmation not recorded", logBefore), std::string::npos);
    EXPECT_TRUE(fs::exists(first));
    EXPECT_FALSE(OnFinalScreen());
    EXPECT_FALSE(Session().Finished);
    EXPECT_TRUE(control(ctl::Download)->isEnabled());
    EXPECT_EQ(sim.state().count(kId, "confirmations"), 0);

    ui.Clear();
    const fs::path second = dir.path() / "second.pfx";
    ui.QueueSaveFileName(second.string());
    e2e::AnswerPasswordDialog("secret34", "secret34");
    ClickDownload();
    EXPECT_TRUE(ui.Messages().empty()) << ::testing::PrintToString(ui.Texts());
    EXPECT_TRUE(OnFinalScreen());
    EXPECT_TRUE(fs::exists(second));
    EXPECT_EQ(sim.state().count(kId, "downloads"), 2);
    EXPECT_EQ(sim.state().count(kId, "confirmations"), 1);
}
