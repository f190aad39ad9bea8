// After a signing and an encryption enrolment through the real window, with
// a password-protected proxy saved in the proxy dialog, none of the four
// secrets (challenge code, token password, PKCS#12 password, proxy password,
// nor the proxy credentials in their Basic header form) is left anywhere in
// the client's memory, as a core image would show it.
//
// The client runs in a process of its own (this test binary again, running
// only SecretsInMemoryClient): the simulator, the forwarding proxy and the
// token set-up, which must know the secrets, stay in the parent. The client
// gets the secrets masked through its standard input, unmasks each only into
// the box it is typed in, and at the end searches its own memory for every
// form of every secret: on each final screen, with the window still open,
// after the window has closed and at exit. Only the saved proxy settings and
// the transport's copy of them, wiping owners that serve the next calls,
// may hold the proxy password until the end.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/rand.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <thread>

#include "certreq/Base64.h"
#include "dialogs/QuilletProxydlg.h"
#include "service/ProxySettings.h"
#include "service/ServiceProxy.h"
#include "tests/app/download_support.h"
#include "tests/support/ForwardingProxy.h"
#include "tests/support/ProcessMemory.h"

extern char** environ;

namespace {

constexpr const char* kClientVariable = "QUILLET_SECRETS_CLIENT";
constexpr const char* kSigningId = "7612345";
constexpr const char* kEncryptionId = "7623456";
constexpr const char* kProxyUser = "proxyuser";

// The names of the secrets, as the parent hands them to the client.
constexpr const char* kSigningChallenge = "signing challenge code";
constexpr const char* kEncryptionChallenge = "encryption challenge code";
constexpr const char* kTokenPassword = "token password";
constexpr const char* kPkcs12Password = "PKCS#12 password";
constexpr const char* kProxyPassword = "proxy password";

// Random letters and digits, so that neither XML nor Base64 changes them and
// no memory holds them by chance.
std::string RandomSecret(std::size_t length)
{
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    std::string out;
    unsigned char bytes[64];
    EXPECT_EQ(RAND_bytes(bytes, static_cast<int>(length)), 1);
    for (std::size_t i = 0; i < length; ++i)
        out += alphabet[bytes[i] % (sizeof alphabet - 1)];
    return out;
}

std::string SimData(const std::string& signingCode, const std::string& encryptionCode)
{
    std::string out;
    const auto record = [&out](const char* id, const std::string& code, const char* name, const char* type) {
        out += std::string("[application ") + id + "]\n" + "SubscriberID = 7" +
               std::string(id).substr(3) + "\nChallengeCode = " + code + "\nCommonName = " + name +
               "\nEmailID = memory.test@example.com\nOrganization = Personal\nLocality = Pune\n"
               "State = Maharashtra\nPinCode = 411001\nCountry = India\nCOUNTRYCODE = IN\n"
               "UserTypeDescription = Individual\nCertificateClassDescription = Class 3 Individual\n"
               "DURATIONOFCERTIFICATE = 2\nTokenType = U\nStatusID = 4\nCertificateTypeDescription = " +
               type + "\n";
    };
    record(kSigningId, signingCode, "Memory Signer", "Signing");
    record(kEncryptionId, encryptionCode, "Memory Encipherer", "Encryption");
    return out;
}

// Runs this binary as the client; its input is `input`, its output goes to
// `outputFile`. Returns the wait status, -1 when it did not end in time.
int RunClient(const std::string& input, const std::string& outputFile)
{
    int toChild[2];
    if (::pipe(toChild) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);

    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        environment.emplace_back(*e);
    environment.push_back(std::string(kClientVariable) + "=1");
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=SecretsInMemoryClient.*";
    char* argv[] = {self.data(), filter.data(), nullptr};

    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    if (spawned != 0) {
        ::close(toChild[1]);
        return -1;
    }
    const char* p = input.data();
    std::size_t left = input.size();
    while (left > 0) {
        const ssize_t n = ::write(toChild[1], p, left);
        if (n <= 0)
            break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    ::close(toChild[1]);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return status;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The client's side: lines "<key> <value>" for the settings, "secret <name>
// = <masked>" for a secret to type and "pattern <name> = <masked>" for a
// form to look for.
struct ClientInput {
    std::map<std::string, std::string> settings;
    std::map<std::string, MaskedBytes> secrets;
    std::vector<NamedPattern> patterns;

    static ClientInput Read(std::istream& in)
    {
        ClientInput out;
        std::string line;
        while (std::getline(in, line)) {
            const auto blank = line.find(' ');
            const std::string key = line.substr(0, blank);
            const std::string rest = blank == std::string::npos ? std::string() : line.substr(blank + 1);
            const auto equals = rest.find(" = ");
            if (key == "secret")
                out.secrets[rest.substr(0, equals)] = MaskedBytes::FromText(rest.substr(equals + 3));
            else if (key == "pattern")
                out.patterns.push_back({rest.substr(0, equals), MaskedBytes::FromText(rest.substr(equals + 3))});
            else
                out.settings[key] = rest;
        }
        return out;
    }
};

// The secret as the text of a box: unmasked straight into the one buffer
// that the box then shares.
QString Typed(const MaskedBytes& secret)
{
    QString text(static_cast<qsizetype>(secret.size()), Qt::Uninitialized);
    for (std::size_t i = 0; i < secret.size(); ++i)
        text[static_cast<qsizetype>(i)] = QChar(static_cast<char16_t>(secret.at(i)));
    return text;
}

}  // namespace

TEST(SecretsInMemory, NoSecretIsLeftInTheClientAfterTwoEnrolments)
{
    const std::string signingChallenge = RandomSecret(16);
    const std::string encryptionChallenge = RandomSecret(16);
    const std::string tokenPassword = RandomSecret(16);
    const std::string pkcs12Password = RandomSecret(15);  // the longest the dialog takes
    const std::string proxyPassword = RandomSecret(16);

    const std::string dataFile = std::filesystem::absolute("memory-applications.txt").string();
    std::ofstream(dataFile) << SimData(signingChallenge, encryptionChallenge);
    SimServer sim({"--data", dataFile});
    ForwardingProxy proxy(kProxyUser, proxyPassword);
    SoftHsmToken token("Quillet Test", tokenPassword);
    const std::filesystem::path vendor = token.InstallModuleAs("trustkey", "libwdpkcs.so");
    const std::filesystem::path registry =
        token.WriteProviderRegistry({{e2e::Provider, (vendor / "libtkcsp.so").string()}});
    TempDir saveDir("memory-save");

    std::string input = "sim " + sim.baseUrl() + "\nregistry " + registry.string() + "\nproxyPort " +
                        std::to_string(proxy.port()) + "\nproxyUser " + kProxyUser + "\nsaveDir " +
                        saveDir.path().string() + "\n";
    const std::pair<const char*, const std::string*> secrets[] = {
        {kSigningChallenge, &signingChallenge}, {kEncryptionChallenge, &encryptionChallenge},
        {kTokenPassword, &tokenPassword},       {kPkcs12Password, &pkcs12Password},
        {kProxyPassword, &proxyPassword},
    };
    for (const auto& [name, secret] : secrets) {
        input += std::string("secret ") + name + " = " + MaskedBytes::Mask(*secret).ToText() + "\n";
        for (const NamedPattern& form : TextForms(name, *secret))
            input += "pattern " + form.name + " = " + form.bytes.ToText() + "\n";
    }
    // The proxy credentials as they travel: "user:password" and its Base64.
    const std::string credentials = std::string(kProxyUser) + ":" + proxyPassword;
    const std::string basic =
        Base64Encode(reinterpret_cast<const unsigned char*>(credentials.data()), credentials.size());
    for (const NamedPattern& form : TextForms("proxy credentials in Base64", basic))
        input += "pattern " + form.name + " = " + form.bytes.ToText() + "\n";

    const std::string output = std::filesystem::absolute("client-output.txt").string();
    const int status = RunClient(input, output);
    const std::string printed = ReadAll(output);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "client status " << status << "\n" << printed;
    EXPECT_NE(printed.find("[  PASSED  ] 1 test"), std::string::npos) << printed;

    // The enrolments did happen, through the proxy, with the right credentials.
    const SimState state = sim.state();
    EXPECT_EQ(state.count(kSigningId, "confirmations"), 1);
    EXPECT_EQ(state.count(kEncryptionId, "confirmations"), 1);
    EXPECT_GT(proxy.requestLines().size(), 0u);
    EXPECT_EQ(proxy.refusedCount(), 0);
}

TEST(SecretsInMemoryClient, EnrolTwiceThenSearchOwnMemory)
{
    if (!std::getenv(kClientVariable))
        GTEST_SKIP() << "runs only as the client of SecretsInMemory";
    const ClientInput input = ClientInput::Read(std::cin);
    ASSERT_EQ(input.secrets.size(), 5u);
    const auto secret = [&input](const char* name) -> const MaskedBytes& { return input.secrets.at(name); };
    // The proxy password lives on, for the next calls, in the saved settings
    // and in the transport's copy of them: wiping owners both.
    const auto expectNothingLeft = [&input](const char* when) {
        const SecretText& saved = TheProxySettings().Password;
        const char* handed = TheServiceProxy().soap->proxy_passwd;
        const std::vector<OwnedBytes> owners = {{saved.c_str(), saved.size()},
                                                {handed, handed ? std::strlen(handed) : 0}};
        for (const MemoryHit& hit : FindInOwnMemory(input.patterns, owners)) {
            ADD_FAILURE() << when << ": " << hit.pattern << " at 0x" << std::hex << hit.address << std::dec
                          << " in " << hit.mapping << "\n    " << hit.around;
        }
    };

    SetWaitScale(0.001);
    thePKCS11Manager.locations.registry = input.settings.at("registry");
    ResetSession();
    ResetServiceForTesting();
    PointServerAt(ServerKind::Internal, input.settings.at("sim"));
    {
        ScriptedUi ui;
        auto window = std::make_unique<CQuilletiDlg>();
        window->show();

        // The proxy, saved in its dialog.
        e2e::OnNextDialog<CQuilletProxydlg>([&](CQuilletProxydlg* d) {
            d->findChild<QLineEdit*>("proxyAddress")->setText("127.0.0.1");
            d->findChild<QLineEdit*>("proxyPort")->setText(QString::fromStdString(input.settings.at("proxyPort")));
            d->findChild<QLineEdit*>("proxyUserName")->setText(QString::fromStdString(input.settings.at("proxyUser")));
            d->findChild<QLineEdit*>("proxyPassword")->setText(Typed(secret(kProxyPassword)));
            d->findChild<QPushButton*>("saveButton")->click();
            d->reject();
        });
        window->ProxySettingsCommand();
        ASSERT_EQ(ui.Texts(), std::vector<std::string>{"Settings saved successfully"});
        ui.Clear();

        const auto login = [&window](const char* id, const MaskedBytes& code) {
            window->ControlAs<QLineEdit>(ctl::ApplicationIdBox)->setText(QString("#") + id);
            window->ControlAs<QLineEdit>(ctl::ChallengeCodeBox)->setText(Typed(code));
            kit::Click(window->Control(ctl::Login));
            return window->CurrentScreen() == CQuilletiDlg::Screen::Confirmation;
        };

        // A signing certificate on the token.
        ASSERT_TRUE(login(kSigningId, secret(kSigningChallenge))) << ::testing::PrintToString(ui.Texts());
        window->ControlAs<QLineEdit>(ctl::TokenPasswordBox)->setText(Typed(secret(kTokenPassword)));
        kit::Click(window->Control(ctl::Download));
        ASSERT_EQ(window->CurrentScreen(), CQuilletiDlg::Screen::Final) << ::testing::PrintToString(ui.Texts());
        expectNothingLeft("on the signing certificate's final screen");

        // An encryption certificate saved as a PKCS#12 file, in a new window.
        window.reset();
        ResetSession();
        window = std::make_unique<CQuilletiDlg>();
        window->show();
        ASSERT_TRUE(login(kEncryptionId, secret(kEncryptionChallenge))) << ::testing::PrintToString(ui.Texts());
        ui.QueueSaveFileName(input.settings.at("saveDir") + "/memory.pfx");
        e2e::AnswerPasswordDialog(Typed(secret(kPkcs12Password)), Typed(secret(kPkcs12Password)));
        kit::Click(window->Control(ctl::Download));
        ASSERT_EQ(window->CurrentScreen(), CQuilletiDlg::Screen::Final) << ::testing::PrintToString(ui.Texts());
        expectNothingLeft("on the encryption certificate's final screen");
        window.reset();
    }
    // As at exit: the widgets deleted later are deleted, and the proxy
    // settings with the transport's copy of them go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    expectNothingLeft("after the window closed");
    ResetServiceForTesting();
    ResetSession();
    expectNothingLeft("at exit");
}
