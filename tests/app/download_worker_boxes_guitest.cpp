// Message boxes that the key-generation worker raises through the real Qt UI
// port: they appear on the window's thread, whether the wait dialog is still
// up or has already closed, and the download then ends without a deadlock.
#include <QMessageBox>
#include <QPushButton>
#include <cstdlib>

#include "app/QtUiPort.h"
#include "app/Showmsgdlg.h"
#include "tests/app/download_support.h"

namespace {

struct Seen {
    QString text;
    bool waitDialogUp = false;
};

// Closes every message box that opens, noting its text and whether a wait
// dialog was on screen at that moment; runs until stopped.
class BoxCloser : public QObject {
public:
    std::vector<Seen> seen;
    BoxCloser() { timer_ = startTimer(5); }
    ~BoxCloser() override { killTimer(timer_); }

protected:
    void timerEvent(QTimerEvent*) override
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box == last_)
            return;
        last_ = box;
        bool waitUp = false;
        for (QWidget* w : QApplication::topLevelWidgets())
            waitUp = waitUp || (qobject_cast<CShowmsgdlg*>(w) && w->isVisible());
        seen.push_back({box->text(), waitUp});
        box->button(QMessageBox::Ok)->click();
    }

private:
    int timer_ = 0;
    QMessageBox* last_ = nullptr;
};

struct WorkerBoxes : e2e::Enrolment {
    void UseFaultModule()
    {
        const std::filesystem::path vendor = token.directory() / "vendors" / "faulty";
        std::filesystem::create_directories(vendor);
        std::filesystem::create_symlink(FAULTP11_MODULE, vendor / "libwdpkcs.so");
        SetProviderRegistryDirectory(
            token.WriteProviderRegistry({{e2e::Provider, (vendor / "libtkcsp.so").string()}}));
    }
    void TearDown() override
    {
        SetUi(&ui);
        ::unsetenv("FAULTP11_FAIL");
        ::unsetenv("FAULTP11_RV");
        e2e::Enrolment::TearDown();
    }
};

}  // namespace

// The box comes long after the wait dialog closed: the service answers
// slowly, then storing the certificate on the token fails.
TEST_F(WorkerBoxes, BoxAfterTheWaitDialogClosedAppearsAndTheDownloadEnds)
{
    UseFaultModule();
    ASSERT_TRUE(Login(std::string("#") + SimDemo::Signing.Id, SimDemo::Signing.ChallengeCode));
    QtUiPort port;
    SetUi(&port);
    BoxCloser closer;
    sim.fail("DownloadCertificate", "slow", "ms=600");
    ::setenv("FAULTP11_FAIL", "C_CreateObject", 1);
    TypeTokenPassword(token.userPin());
    ClickDownload();

    ASSERT_EQ(closer.seen.size(), 1u);
    EXPECT_TRUE(closer.seen[0].text.contains("C_CreateObject")) << closer.seen[0].text.toStdString();
    EXPECT_FALSE(closer.seen[0].waitDialogUp);
    EXPECT_TRUE(Locked());
    EXPECT_EQ(sim.state().count(SimDemo::Signing.Id, "confirmations"), 0);
}

// The box comes while the wait dialog is still up; the dialog keeps its period.
TEST_F(WorkerBoxes, BoxDuringTheWaitDialogAppearsOnTopOfIt)
{
    UseFaultModule();
    ASSERT_TRUE(Login(std::string("#") + SimDemo::Signing.Id, SimDemo::Signing.ChallengeCode));
    SetWaitScale(0.05);  // 1.75 s: the worker stops at once for want of a token
    QtUiPort port;
    SetUi(&port);
    BoxCloser closer;
    ::setenv("FAULTP11_FAIL", "C_GetSlotList", 1);
    ::setenv("FAULTP11_RV", "0", 1);
    TypeTokenPassword(token.userPin());
    ClickDownload();

    ASSERT_EQ(closer.seen.size(), 1u);
    EXPECT_EQ(closer.seen[0].text, "You must have at least one slot available with a token present.\n ");
    EXPECT_TRUE(closer.seen[0].waitDialogUp);
    EXPECT_TRUE(Locked());
}
