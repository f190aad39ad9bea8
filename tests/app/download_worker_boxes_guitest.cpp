// Message boxes that the key-generation worker raises through the real Qt UI
// port: they appear on the window's thread, whether the wait dialog is still
// up or has already closed, and the download then ends without a deadlock.
// While the worker runs on after the wait dialog, the window shows that it is
// busy.
#include <QLabel>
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

    // The token's error box, then the window's word that the download is not
    // complete and the new key stays.
    ASSERT_EQ(closer.seen.size(), 2u);
    EXPECT_TRUE(closer.seen[0].text.contains("C_CreateObject")) << closer.seen[0].text.toStdString();
    EXPECT_FALSE(closer.seen[0].waitDialogUp);
    EXPECT_TRUE(closer.seen[1].text.contains("could not be stored on your token")) << closer.seen[1].text.toStdString();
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
    EXPECT_FALSE(Locked());  // nothing reached the authority: the subscriber may try again
}

namespace {

// Watches the window every few milliseconds while a download runs.
class BusyProbe : public QObject {
public:
    bool lineWithWaitDialog = false;  // the line shown while the wait dialog was up
    bool busySeen = false;            // line and wait cursor seen after the wait dialog
    bool cursorEverywhere = true;     // the wait cursor over every place looked at
    bool boxWithWaitCursor = false;   // a message box under the wait cursor
    QString lineText;

    BusyProbe(CQuilletiDlg& window) : window_(window) { timer_ = startTimer(5); }
    ~BusyProbe() override { killTimer(timer_); }

    static QLabel* Line(CQuilletiDlg& window) { return window.findChild<QLabel*>("stillWorkingLine"); }

    // The cursor the pointer would show over a control of the window.
    static Qt::CursorShape CursorOver(CQuilletiDlg& window, int id)
    {
        QWidget* control = window.Control(id);
        const QPoint at = control->mapTo(&window, control->rect().center());
        QWidget* under = window.childAt(at);
        return (under ? under : &window)->cursor().shape();
    }

protected:
    void timerEvent(QTimerEvent*) override
    {
        bool waitUp = false;
        for (QWidget* w : QApplication::topLevelWidgets())
            waitUp = waitUp || (qobject_cast<CShowmsgdlg*>(w) && w->isVisible());
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            boxWithWaitCursor = boxWithWaitCursor || box->cursor().shape() == Qt::WaitCursor ||
                                QApplication::overrideCursor() != nullptr;
        QLabel* line = Line(window_);
        if (!line || !line->isVisible())
            return;
        if (waitUp) {
            lineWithWaitDialog = true;
            return;
        }
        if (!busySeen)
            e2e::Snap(&window_, "still-downloading");
        busySeen = true;
        lineText = line->text();
        for (int id : {ctl::Download, ctl::Reject, ctl::TokenPasswordBox, ctl::ProviderList, ctl::YesRadio,
                       ctl::ExitStep2, ctl::SupportMail, ctl::Logo})
            cursorEverywhere = cursorEverywhere && CursorOver(window_, id) == Qt::WaitCursor;
    }

private:
    CQuilletiDlg& window_;
    int timer_ = 0;
};

}  // namespace

// The worker outlives the wait dialog (the service answers slowly); until it
// ends, success or failure, the window shows the wait cursor and says that
// the certificate is still being downloaded.
TEST_F(WorkerBoxes, WindowShowsItIsBusyUntilTheWorkerEnds)
{
    struct Case {
        const char* what;
        bool failStoring;  // storing the certificate on the token fails (a box from the worker)
    };
    for (const Case& c : {Case{"success", false}, Case{"failure", true}}) {
        SCOPED_TRACE(c.what);
        StartAfresh();
        if (c.failStoring)
            UseFaultModule();
        ASSERT_TRUE(Login(std::string("#") + SimDemo::Signing.Id, SimDemo::Signing.ChallengeCode));
        QtUiPort port;
        SetUi(&port);
        BoxCloser closer;
        BusyProbe probe(*window);
        sim.fail("DownloadCertificate", "slow", "ms=800");
        if (c.failStoring)
            ::setenv("FAULTP11_FAIL", "C_CreateObject", 1);
        TypeTokenPassword(token.userPin());
        ClickDownload();
        SetUi(&ui);
        ::unsetenv("FAULTP11_FAIL");

        EXPECT_TRUE(probe.busySeen);
        EXPECT_FALSE(probe.lineWithWaitDialog);
        EXPECT_TRUE(probe.cursorEverywhere);
        EXPECT_EQ(probe.lineText, "The certificate is still being downloaded, please wait...");
        EXPECT_FALSE(probe.boxWithWaitCursor);
        EXPECT_EQ(closer.seen.size(), c.failStoring ? 2u : 0u);
        EXPECT_EQ(OnFinalScreen(), !c.failStoring);
        EXPECT_EQ(Locked(), c.failStoring);

        // Gone at the end, whatever the outcome.
        EXPECT_EQ(BusyProbe::Line(*window), nullptr);
        for (QWidget* w : window->findChildren<QWidget*>())
            EXPECT_FALSE(w->testAttribute(Qt::WA_SetCursor) && w->cursor().shape() == Qt::WaitCursor)
                << w->objectName().toStdString();
        EXPECT_EQ(BusyProbe::CursorOver(*window, ctl::SupportMail), Qt::PointingHandCursor);
        sim.reset();
    }
}
