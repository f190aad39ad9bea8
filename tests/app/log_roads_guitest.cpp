// The log file read back after one whole signing road (with a Refresh click on
// the confirmation screen) and one whole encryption road: the lines the
// program promises appear in this order, each as a line of its own, after the
// time stamp and the comma. Other lines may come between them.
#include <QElapsedTimer>
#include <fstream>

#include "app/Refreshdialog.h"
#include "tests/app/download_support.h"

namespace {

const char* const kLogFile = "Log/Quillet.txt";

// The message part of every line of the log file (what follows the first comma).
std::vector<std::string> LoggedMessages()
{
    std::vector<std::string> out;
    std::ifstream in(kLogFile);
    for (std::string line; std::getline(in, line);) {
        const auto comma = line.find(',');
        if (comma != std::string::npos)
            out.push_back(line.substr(comma + 1));
    }
    return out;
}

// The first expected line not found, in order, in `lines` (a line matches
// when it starts with the expected text); empty when all were found.
std::string FirstMissing(const std::vector<std::string>& lines, const std::vector<std::string>& expected)
{
    std::size_t at = 0;
    for (const auto& want : expected) {
        while (at < lines.size() && !lines[at].starts_with(want))
            ++at;
        if (at == lines.size())
            return want;
        ++at;
    }
    return {};
}

std::string Dump(const std::vector<std::string>& lines)
{
    std::string out;
    for (const auto& l : lines)
        out += "  [" + l + "]\n";
    return out;
}

// Login, the DN list and the confirmation screen.
const std::vector<std::string> kLoginRoad = {
    "Application ID : #",
    "loging started : ",
    "Login Success : ",
    "Fetching DN Details started....",
    "Fetching details successfully .....",
    "Created listcontrol....",
    "End",
    "Loaded items in listcontrol successfully ....",
};

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct LogRoad : e2e::Enrolment {
    void SetUp() override
    {
        std::filesystem::remove(kLogFile);
        e2e::Enrolment::SetUp();
    }
};

}  // namespace

TEST_F(LogRoad, SigningRoadWritesItsLinesInOrder)
{
    ASSERT_TRUE(Login(std::string("#") + SimDemo::Signing.Id, SimDemo::Signing.ChallengeCode))
        << ::testing::PrintToString(ui.Texts());

    // Refresh: the token listing runs again while its wait dialog is up.
    window->RefreshClicked();
    QElapsedTimer clock;
    clock.start();
    while (window->RefreshWaitDialog().isVisible() && clock.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);

    TypeTokenPassword(token.userPin());
    ClickDownload();
    ASSERT_TRUE(OnFinalScreen()) << ::testing::PrintToString(ui.Texts());

    const auto lines = LoggedMessages();
    const auto expected = Join(kLoginRoad, {
        "PKCS11Manager::call to GetTokenListingName.....",
        "Called ChangeButtonImage Function",
        "PKCS11Manager::call to GetTokenListingName.....",  // the Refresh click
        "PKCS11Manager::Create: Called load LoadLibrary....",
        "PKCS11Manager::QuerySlots: Called",
        "PKCS11Manager::QuerySlots: ADDING SLOT",
        "PKCS11Slot::OpenSession: Session Opened ",
        " - Login ...",
        " -- Generate Key Pair -- ",
        "PKCS11Slot::GenerateKeyPair: Called",
        "Calling webservice for Certificate generation",
        "Certificate  dowloaded successfully!!!",
        "Called createCertificateObjectX509....",
        "start install  certificate in token....",
        "Success to fetch public key from X509 certificate",
        "Method::create::C_FindObjectsInit called....",
        "Successfully install certificate in the token...",
        "Calling webservice for download confirmation",
        "Certificate repaired successfully!!!",
        "GenerateKeyPair Success",
    });
    EXPECT_EQ(FirstMissing(lines, expected), "") << Dump(lines);
}

TEST_F(LogRoad, EncryptionRoadWritesItsLinesInOrder)
{
    ASSERT_TRUE(Login(std::string("#") + SimDemo::Encryption.Id, SimDemo::Encryption.ChallengeCode))
        << ::testing::PrintToString(ui.Texts());
    TempDir dir;
    ui.QueueSaveFileName((dir.path() / "encryption.pfx").string());
    e2e::AnswerPasswordDialog("secret12", "secret12");
    ClickDownload();
    ASSERT_TRUE(OnFinalScreen()) << ::testing::PrintToString(ui.Texts());

    const auto lines = LoggedMessages();
    const auto expected = Join(kLoginRoad, {
        "Called ChangeButtonImage Function",
        "Calling webservice for Certificate generation",
        "Certificate  dowloaded successfully!!!",
        "Webservice call ended",
        "Calling webservice for download confirmation",
        "Certificate repaired successfully!!!",
    });
    EXPECT_EQ(FirstMissing(lines, expected), "") << Dump(lines);
    // No token is listed for an encryption certificate.
    for (const auto& line : lines)
        EXPECT_FALSE(line.starts_with("PKCS11Manager::")) << line;
}
