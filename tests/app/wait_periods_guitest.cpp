// The fixed waits of the workflow, stated here as the production values they
// must be, against the wait dialogs the real flows open: the login, the token
// download and the encryption download, each driven through the window
// against the simulator and a SoftHSM2 token.
#include <QEvent>

#include "app/Showmsgdlg.h"
#include "tests/app/download_support.h"

namespace {

// Notes the production period of every wait dialog as it opens.
class WaitDialogWatch : public QObject {
public:
    std::vector<int> periods;
    WaitDialogWatch() { qApp->installEventFilter(this); }
    ~WaitDialogWatch() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* dialog = qobject_cast<CShowmsgdlg*>(watched))
                periods.push_back(dialog->Period());
        return false;
    }
};

struct WaitPeriods : e2e::Enrolment {};

}  // namespace

TEST_F(WaitPeriods, FlowsWaitTheirFixedPeriods)
{
    TempDir dir;
    const std::string pfx = (dir.path() / "encryption.pfx").string();
    struct Case {
        const char* what;
        std::vector<int> periodsMs;  // the waits, in order, from the login on
        std::function<void()> drive;  // from a fresh login screen
    };
    const Case cases[] = {
        {"login", {5000}, [&] { Login("#" + std::string(SimDemo::Signing.Id), SimDemo::Signing.ChallengeCode); }},
        {"token download", {5000, 35000},
         [&] {
             ASSERT_TRUE(Login("#" + std::string(SimDemo::Signing.Id), SimDemo::Signing.ChallengeCode));
             TypeTokenPassword(token.userPin());
             ClickDownload();
         }},
        {"encryption download", {5000, 20000},
         [&] {
             ASSERT_TRUE(Login("#" + std::string(SimDemo::Encryption.Id), SimDemo::Encryption.ChallengeCode));
             ui.QueueSaveFileName(pfx);
             e2e::AnswerPasswordDialog("secret12", "secret12");
             ClickDownload();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartAfresh();
        sim.reset();
        ui.Clear();
        WaitDialogWatch watch;
        c.drive();
        EXPECT_TRUE(ui.Messages().empty()) << ::testing::PrintToString(ui.Texts());
        EXPECT_EQ(watch.periods, c.periodsMs);
        EXPECT_EQ(OnFinalScreen(), c.periodsMs.size() > 1);
    }
}
