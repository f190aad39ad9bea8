// A subscriber maps a token module without root: SoftHSM2 registered only by
// its package's module file (naming no provider, as Debian's does) is mapped
// to a provider from the token check window, listed at once, used for a
// signing enrolment, and unmapped again.
//
// The mapping file says "enable-in: quillet": the module list judges that
// against the program's own name, "quillet", whatever the file of the
// running program is called (here the test program's).
//
// The user's own module files are read only in a program that does not run
// as root: run as root, the test runs itself again as the unprivileged user
// "nobody" in a folder of that user's.
#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "app/TokenCheckDlg.h"
#include "platform/P11KitModules.h"
#include "platform/UserModuleMapping.h"
#include "providers/ProviderSources.h"
#include "providers/VendorModules.h"
#include "tests/app/download_support.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t Nobody = 65534;

std::string Text(const fs::path& file)
{
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
}

constexpr const char* PackageFolder = "QUILLET_TEST_P11KIT";

// Runs the named test of this program again as "nobody", in a folder of
// that user's that is also its home. The p11-kit folder beside it belongs to
// root, as the system's do, and holds SoftHSM2's package registration; only
// its folder of user module files is the user's. Returns the exit status and
// the output.
int RunAsNobody(const std::string& test, std::string& output)
{
    TempDir home("subscriber");
    TempDir system("p11kit");
    const fs::path p11kit = system.path();
    fs::create_directories(p11kit / "modules");
    std::ofstream(p11kit / "modules" / "softhsm2.module") << "module: " << SoftHsmToken::ModulePath() << "\n";
    fs::create_directories(p11kit / "user-modules");
    if (::chmod(p11kit.c_str(), 0755) != 0 || ::chmod((p11kit / "user-modules").c_str(), 0700) != 0 ||
        ::chown(home.path().c_str(), Nobody, Nobody) != 0 ||
        ::chown((p11kit / "user-modules").c_str(), Nobody, Nobody) != 0)
        return -1;
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const fs::path log = fs::current_path() / "subscriber-run.txt";
    const int status = RunProgram({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "env",
                                   "HOME=" + home.path().string(), std::string(PackageFolder) + "=" + p11kit.string(),
                                   "sh", "-c", "cd \"$HOME\" && exec \"$0\" --gtest_filter=\"$1\"", self.string(),
                                   test},
                                  log);
    output = Text(log);
    return status;
}

struct MappingEnrolment : e2e::Enrolment {
    fs::path p11kit;
    fs::path packageFile;

    void SetUp() override
    {
        SetWaitScale(0.001);
        // Only the package registration prepared by the run as root.
        p11kit = std::getenv(PackageFolder);
        packageFile = p11kit / "modules" / "softhsm2.module";
        thePKCS11Manager.locations.p11kit = P11KitPaths::Under(p11kit);
        fs::create_directories("registry");
        thePKCS11Manager.locations.registry = fs::absolute("registry");
        thePKCS11Manager.locations.vendors.clear();
        StartAfresh();
    }
    void TestBody() override {}

    // Opens Check Tokens and runs act on the window.
    void InCheckWindow(std::function<void(CTokenCheckDlg*)> act)
    {
        bool opened = false;
        e2e::OnNextDialog<CTokenCheckDlg>([&](CTokenCheckDlg* dialog) {
            opened = true;
            act(dialog);
            dialog->reject();
        });
        window->findChild<QAction*>(QStringLiteral("cmd%1").arg(cmd::CheckTokens))->trigger();
        EXPECT_TRUE(opened);
    }

    static int RowOf(CTokenCheckDlg* dialog, const std::string& moduleName, RowAction action)
    {
        const auto& rows = dialog->Rows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].moduleName == moduleName && rows[i].action == action)
                return static_cast<int>(i);
        return -1;
    }

    void Run()
    {
        ASSERT_TRUE(Login(std::string("#") + SimDemo::Signing.Id, SimDemo::Signing.ChallengeCode))
            << ::testing::PrintToString(ui.Texts());
        auto* providers = window->ControlAs<QComboBox>(ctl::ProviderList);
        ASSERT_EQ(providers->count(), 1) << "SoftHSM2's own registration names no provider: nothing is listed";

        // Map it from the token check window.
        InCheckWindow([&](CTokenCheckDlg* dialog) {
            const int row = RowOf(dialog, "softhsm2", RowAction::MapToProvider);
            ASSERT_GE(row, 0) << dialog->ReportText().toStdString();
            auto* frame = dialog->findChild<QWidget*>(QStringLiteral("TokenCheckRow%1").arg(row));
            auto* choice = frame->findChild<QComboBox*>(QStringLiteral("TokenCheckProvider"));
            choice->setCurrentIndex(choice->findText(e2e::Provider));
            frame->findChild<QPushButton*>(QStringLiteral("TokenCheckMap"))->click();
            e2e::Snap(dialog, "token-check-mapped");
            // Checked again at once: listed and ready through the mapping.
            const int mapped = RowOf(dialog, MappingNameFor("softhsm2"), RowAction::RemoveMapping);
            ASSERT_GE(mapped, 0) << dialog->ReportText().toStdString();
            EXPECT_EQ(dialog->Rows()[mapped].title, e2e::Provider);
            EXPECT_EQ(dialog->Rows()[mapped].status, RowStatus::Ready) << dialog->ReportText().toStdString();
            EXPECT_EQ(RowOf(dialog, "softhsm2", RowAction::MapToProvider), -1);
        });
        EXPECT_TRUE(ui.Messages().empty()) << ::testing::PrintToString(ui.Texts());

        const fs::path folder = P11KitUserModulesFolder(thePKCS11Manager.locations.p11kit);
        const fs::path mapping = folder / "quillet-softhsm2.module";
        struct stat st {};
        ASSERT_EQ(::lstat(mapping.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        const std::string text = Text(mapping);
        for (const std::string& line : {"module: " + SoftHsmToken::ModulePath() + "\n",
                                       std::string("x-quillet-provider: ") + e2e::Provider + "\n",
                                       std::string("enable-in: quillet\n")})
            EXPECT_NE(text.find(line), std::string::npos) << line;
        EXPECT_EQ(Text(packageFile), "module: " + SoftHsmToken::ModulePath() + "\n") << "the package's file is left";

        // Listed in the main window at once, and used for the enrolment.
        EXPECT_EQ(providers->currentText(), e2e::Provider);
        TypeTokenPassword(token.userPin());
        ClickDownload();
        EXPECT_TRUE(OnFinalScreen()) << ::testing::PrintToString(ui.Texts());
        EXPECT_EQ(sim.state().count(SimDemo::Signing.Id, "confirmations"), 1);
        int certificates = 0;
        for (const auto& o : token.Objects())
            certificates += o.objectClass == CKO_CERTIFICATE;
        EXPECT_EQ(certificates, 1);

        // Unmapped: the file goes, the package's stays, the module is offered for mapping again.
        ui.QueueAnswer(true);
        InCheckWindow([&](CTokenCheckDlg* dialog) {
            const int mapped = RowOf(dialog, MappingNameFor("softhsm2"), RowAction::RemoveMapping);
            ASSERT_GE(mapped, 0);
            dialog->findChild<QWidget*>(QStringLiteral("TokenCheckRow%1").arg(mapped))
                ->findChild<QPushButton*>(QStringLiteral("TokenCheckRemoveMapping"))
                ->click();
            EXPECT_GE(RowOf(dialog, "softhsm2", RowAction::MapToProvider), 0);
            EXPECT_EQ(RowOf(dialog, MappingNameFor("softhsm2"), RowAction::RemoveMapping), -1);
        });
        EXPECT_EQ(ui.QuestionsAsked(), 1);
        EXPECT_FALSE(fs::exists(mapping));
        EXPECT_TRUE(fs::exists(packageFile));
    }
};

}  // namespace

TEST(TokenMapping, ARegisteredModuleIsMappedListedUsedAndUnmappedWithoutRoot)
{
    if (!std::getenv(PackageFolder)) {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root, to make a package registration that belongs to root";
        std::string output;
        const int status = RunAsNobody("TokenMapping.*", output);
        if (status == -1 || output.find("[==========]") == std::string::npos)
            GTEST_SKIP() << "cannot run as the user nobody (setpriv): " << output;
        EXPECT_EQ(status, 0) << output;
        return;
    }
    ASSERT_NE(::geteuid(), 0u) << "setpriv did not leave root";
    MappingEnrolment run;
    run.SetUp();
    run.Run();
    run.TearDown();
}
