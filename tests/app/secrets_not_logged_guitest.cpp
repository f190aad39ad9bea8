// After a signing and an encryption enrolment through a password-protected
// proxy, no secret appears in the log file or on standard output: not the
// token PIN, the challenge codes, the encryption password or the proxy
// password (nor the proxy credentials in their Base64 header form).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "certreq/Base64.h"
#include "service/ProxySettings.h"
#include "tests/app/download_support.h"
#include "tests/support/ForwardingProxy.h"

namespace {

// Fixed strings, each searched for verbatim in the log file and in the captured output.
constexpr const char* kTokenPin = "Tp-4417-pin";
constexpr const char* kEncryptionPassword = "Ek-secret-93";
constexpr const char* kProxyUser = "proxyuser";
constexpr const char* kProxyPassword = "Px-proxy-5521";

std::string ReadAll(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sends standard output to a file while it lives.
class StdoutCapture {
public:
    // Flushing first keeps output written before the capture out of the file; the duplicated
    // descriptor is kept to restore standard output later.
    explicit StdoutCapture(const std::filesystem::path& file)
    {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
    }
    // Flushing again puts everything written during the capture into the file before standard
    // output goes back.
    ~StdoutCapture()
    {
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }

private:
    int saved_ = -1;
};

struct SecretsRun : e2e::Enrolment {
    // No extra simulator arguments, and kTokenPin as the token password, so the PIN typed at
    // download matches.
    SecretsRun() : e2e::Enrolment({}, kTokenPin) {}
    ForwardingProxy proxy{kProxyUser, kProxyPassword};

    void UseProxy()
    {
        // Host, port, user and password; called before each login, also after StartAfresh.
        TheProxySettings() = {"127.0.0.1", proxy.port(), kProxyUser, kProxyPassword};
    }
};

}  // namespace

TEST_F(SecretsRun, NoSecretInTheLogOrOnStandardOutput)
{
    const std::filesystem::path out = std::filesystem::absolute("stdout.txt");
    // Removing the old log leaves only this run's lines to search.
    std::filesystem::remove("Log/Quillet.txt");
    {
        // The capture ends at the closing brace, so standard output is restored before the files
        // are read.
        StdoutCapture capture(out);

        UseProxy();
        ASSERT_TRUE(Login(std::string("#") + SimDemo::Signing.Id, SimDemo::Signing.ChallengeCode));
        TypeTokenPassword(kTokenPin);
        ClickDownload();
        EXPECT_TRUE(OnFinalScreen());

        StartAfresh();
        UseProxy();
        ASSERT_TRUE(Login(std::string("#") + SimDemo::Encryption.Id, SimDemo::Encryption.ChallengeCode));
        TempDir dir;
        ui.QueueSaveFileName((dir.path() / "enc.pfx").string());
        e2e::AnswerPasswordDialog(kEncryptionPassword, kEncryptionPassword);
        ClickDownload();
        EXPECT_TRUE(OnFinalScreen());
    }
    // Without calls through the proxy, the missing proxy password would prove nothing.
    EXPECT_GT(proxy.requestLines().size(), 0u);  // the calls did go through the proxy

    const std::string credentials = std::string(kProxyUser) + ":" + kProxyPassword;
    // The Base64 of "user:password", the form a Basic proxy authorisation header carries.
    const std::string basic =
        Base64Encode(reinterpret_cast<const unsigned char*>(credentials.data()), credentials.size());
    const std::string log = ReadAll("Log/Quillet.txt");
    const std::string printed = ReadAll(out);
    // The known line must appear in both, so an empty or missing file cannot pass the search
    // below.
    ASSERT_NE(log.find("Calling webservice for Certificate generation"), std::string::npos);
    ASSERT_NE(printed.find("Calling webservice for Certificate generation"), std::string::npos);
    for (const std::string& secret : {std::string(kTokenPin), std::string(SimDemo::Signing.ChallengeCode),
                                     std::string(SimDemo::Encryption.ChallengeCode),
                                     std::string(kEncryptionPassword), std::string(kProxyPassword), basic}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in the log file";
        EXPECT_EQ(printed.find(secret), std::string::npos) << secret << " on standard output";
    }
}
