// The main window: its login screen, the DPI layouts, the exit question, the
// end routines and the size-change rules.
#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QTreeWidget>
#include <QWindowStateChangeEvent>
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "app/ControlTable.h"
#include "app/QuilletDlg.h"
#include "app/ScreenDpi.h"
#include "app/SortedComboBox.h"
#include "session/EnrolmentSession.h"
#include "dialogs/ProductSettings.h"
#include "tests/app/WindowTestKit.h"
#include "tests/support/ScriptedUi.h"

namespace {

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override { ResetSession(); }
    void TearDown() override { SetScreenDpiOverride(std::nullopt); }

    CQuilletiDlg& Open(std::optional<int> dpi = 96)
    {
        SetScreenDpiOverride(dpi);
        window_ = std::make_unique<CQuilletiDlg>();
        window_->show();
        return *window_;
    }

    ScriptedUi ui_;
    std::unique_ptr<CQuilletiDlg> window_;
};

std::set<int> VisibleIds(const CQuilletiDlg& w)
{
    std::set<int> ids;
    for (QWidget* child : w.Surface()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisible() && child->property("controlId").isValid())
            ids.insert(child->property("controlId").toInt());
    return ids;
}

const std::set<int> kLoginScreen = {1080, 1069, 1040, 1070, 1082, 1026, 1081, 1039, 1006, 1071, 1000,
                                    1007, 1072, 1001, 1037, 1038, 1073, 1083};

TEST_F(MainWindow, OpensOnTheLoginScreen)
{
    CQuilletiDlg& w = Open();
    EXPECT_EQ(w.windowTitle(), "Tavrin - Quillet");
    EXPECT_EQ(w.size(), QSize(626, 588));
    EXPECT_EQ(w.pos(), QGuiApplication::primaryScreen()->availableGeometry().topLeft());
    EXPECT_EQ(VisibleIds(w), kLoginScreen);
    EXPECT_EQ(w.ControlAs<QLabel>(1073)->text(), "V#3.1.0");
    EXPECT_EQ(w.ControlAs<QLineEdit>(1001)->echoMode(), QLineEdit::Password);
    EXPECT_EQ(w.ControlAs<QLineEdit>(1028)->echoMode(), QLineEdit::Password);

    auto* providers = w.ControlAs<QComboBox>(1034);
    ASSERT_EQ(providers->count(), 1);
    EXPECT_EQ(providers->currentText(), "Connect a token and refresh");
    EXPECT_FALSE(w.Control(1011)->isEnabled());

    EXPECT_EQ(w.ImageOf(1069), 143);
    EXPECT_EQ(w.ImageOf(1040), 147);
    EXPECT_EQ(w.ImageOf(1070), 148);
    EXPECT_EQ(w.ImageOf(1037), 144);
    EXPECT_EQ(w.ImageOf(1010), 156);
    EXPECT_EQ(w.ImageOf(1011), 217);

    // The runtime controls exist, hidden, and the advice text is ready.
    for (int id : {1042, 1045, 1077})
        ASSERT_NE(w.Control(id), nullptr) << id;
    EXPECT_EQ(w.ControlAs<QLabel>(1042)->text(),
              "Your Digital Signature Certificate has been downloaded Successfully.");
    EXPECT_EQ(Session().AdviceText.rfind(L"downloaded to the path:\r \n "),
              Session().AdviceText.size() - std::wstring(L"downloaded to the path:\r \n ").size());
    EXPECT_EQ(Session().ScreenDpi, 96);

    QStringList menus;
    for (QAction* a : w.MenuBar()->actions())
        for (QAction* item : a->menu()->actions())
            menus << a->text() + " > " + item->text();
    EXPECT_EQ(menus, QStringList({"File > Exit  Ctrl+E", "Configuration > Proxy Settings   F7",
                                  "Configuration > Test Connection   F8", "Help > About Quillet   F2",
                                  "Help > Go to Website    F3"}));
}

TEST(SortedComboBox, PlacesItemsInSortOrderAfterEqualOnes)
{
    SortedComboBox list;
    EXPECT_EQ(list.AddSorted("Connect a token and refresh"), 0);
    EXPECT_EQ(list.AddSorted("SoftHSM"), 1);
    // Sorts before the hint, so the hint is no longer item 0.
    EXPECT_EQ(list.AddSorted("Bit4id Universal Middleware Provider"), 0);
    EXPECT_EQ(list.AddSorted("bit4id Universal Middleware Provider"), 1);  // case does not matter; after its equal
    EXPECT_EQ(list.AddSorted("zeta"), 4);
    EXPECT_EQ(list.itemText(2), "Connect a token and refresh");
}

TEST_F(MainWindow, EveryControlIsNamedForAssistiveTechnology)
{
    CQuilletiDlg& w = Open();
    const std::pair<int, const char*> names[] = {
        {1037, "Confirm"}, {1038, "Exit"}, {1012, "Exit"}, {1079, "Exit"}, {1010, "Agree & Download"},
        {1011, "Reject Application"}, {1000, "Application ID"}, {1001, "Challenge Code"},
        {1028, "Token Password"}, {1034, "Cryptographic Service Provider(CSP):"}};
    for (auto [id, name] : names)
        EXPECT_EQ(w.Control(id)->accessibleName(), name) << id;
    for (const ControlSpec& spec : MainWindowControls()) {
        QWidget* c = w.Control(spec.id);
        ASSERT_NE(c, nullptr) << spec.id;
        EXPECT_EQ(c->objectName(), QString("ctl%1").arg(spec.id));
        const bool named = !c->accessibleName().isEmpty() ||
                           (qobject_cast<QLabel*>(c) && !qobject_cast<QLabel*>(c)->text().isEmpty()) ||
                           (qobject_cast<QAbstractButton*>(c) && !qobject_cast<QAbstractButton*>(c)->text().isEmpty());
        EXPECT_TRUE(named) << spec.id;
    }
}

struct DpiCase {
    int dpi;
    double boldPoints;
    size_t boldControls;
    int id;          // a control whose place the case checks
    QRect place;     // expected geometry in pixels
};

class MainWindowDpi : public MainWindow, public ::testing::WithParamInterface<DpiCase> {};

TEST_P(MainWindowDpi, LaysOutAndSetsTheBoldFont)
{
    const DpiCase& c = GetParam();
    CQuilletiDlg& w = Open(c.dpi);
    EXPECT_EQ(Session().ScreenDpi, c.dpi);
    EXPECT_EQ(w.Control(c.id)->geometry(), c.place);
    // The DN heading keeps its place only where no re-layout applies.
    // (Texts may grow to the right where the installed face is wider.)
    if (!IsRelayoutDpi(c.dpi)) {
        EXPECT_EQ(w.Control(1018)->pos(), DialogUnitsToPixels({11, 103, 109, 8}).topLeft());
    }

    EXPECT_DOUBLE_EQ(w.BoldFont().pointSizeF(), c.boldPoints);
    const std::set<int> bold(BoldFontControls(c.dpi).begin(), BoldFontControls(c.dpi).end());
    EXPECT_EQ(bold.size(), c.boldControls);
    for (const ControlSpec& spec : MainWindowControls()) {
        const QFont f = w.Control(spec.id)->font();
        EXPECT_EQ(f.bold(), bold.count(spec.id) == 1) << spec.id;
        if (bold.count(spec.id)) {
            // The bold size, or a smaller one where the text had no room.
            EXPECT_LE(f.pointSizeF(), c.boldPoints) << spec.id;
            EXPECT_GE(f.pointSizeF(), 6.0) << spec.id;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, MainWindowDpi,
    ::testing::Values(
        // 96: resource places, 9 points on the nine controls.
        DpiCase{96, 9.0, 9, 1000, DialogUnitsToPixels({209, 138, 88, 15})},
        // 150: no re-layout, yet 6.5 points on all twenty.
        DpiCase{150, 6.5, 20, 1000, DialogUnitsToPixels({209, 138, 88, 15})},
        DpiCase{120, 7.0, 9, 1006, QRect(210, 254, 80, 16)},
        DpiCase{144, 6.5, 20, 1006, QRect(201, 254, 108, 20)},
        DpiCase{196, 6.5, 20, 1019, QRect(395, 160, 100, 25)},
        // An unreadable screen counts as a small one.
        DpiCase{-1, 9.0, 9, 1037, DialogUnitsToPixels({151, 197, 58, 17})}),
    [](const auto& info) { return "dpi" + std::to_string(info.param.dpi < 0 ? 0 : info.param.dpi); });

TEST_F(MainWindow, ExitAsksAndClosesOnlyOnYes)
{
    CQuilletiDlg& w = Open();
    ui_.QueueAnswer(false);
    kit::Click(w.Control(1038));
    EXPECT_TRUE(w.isVisible());
    ui_.QueueAnswer(false);
    w.close();  // the close box asks the same question
    EXPECT_TRUE(w.isVisible());

    ui_.QueueAnswer(true);
    kit::Click(w.Control(1038));
    EXPECT_FALSE(w.isVisible());
    const std::vector<ScriptedUi::Message> asked(3, {"Do you really want to Exit?", MessageIcon::Question});
    EXPECT_EQ(ui_.Messages(), asked);
}

TEST_F(MainWindow, LockDisablesTheWorkflowControls)
{
    CQuilletiDlg& w = Open();
    w.ShowConfirmationScreen(true);
    w.SetDownloadUsable(true);
    w.SetRejectUsable(true);
    w.LockWorkflowControls();
    EXPECT_TRUE(Session().Finished);
    for (int id : {1009, 1013, 1034, 1028, 1004, 1010, 1011, 1031})
        EXPECT_FALSE(w.Control(id)->isEnabled()) << id;
    EXPECT_EQ(w.ImageOf(1010), 218);
    EXPECT_EQ(w.ImageOf(1011), 217);
    // The exit image stays usable.
    EXPECT_TRUE(w.Control(1012)->isEnabled());
}

TEST_F(MainWindow, FinalScreenShowsOnlyTheOutcome)
{
    CQuilletiDlg& w = Open();
    QTreeWidget* list = w.EnsureDnListControl();
    EXPECT_EQ(list, w.Control(1035));
    EXPECT_EQ(list, w.EnsureDnListControl());
    w.ShowConfirmationScreen(true);
    w.ShowAdvice(Session().AdviceText + L"SoftHSM");
    w.ShowFinalScreen();

    EXPECT_FALSE(list->isVisible());
    EXPECT_FALSE(list->isEnabled());
    std::set<int> expected = {1080, 1069, 1040, 1070, 1082, 1026, 1081, 1039, 1073, 1083,
                              1043, 1042, 1045, 1079};
    EXPECT_EQ(VisibleIds(w), expected);
    EXPECT_EQ(w.ImageOf(1040), 215);
    EXPECT_EQ(w.ImageOf(1070), 216);
    const QString advice = w.ControlAs<QLabel>(1045)->text();
    EXPECT_FALSE(advice.contains('\r'));
    EXPECT_TRUE(advice.endsWith("downloaded to the path: \n SoftHSM"));
}

void ChangeState(CQuilletiDlg& w, Qt::WindowStates from, Qt::WindowStates to)
{
    // Offscreen windows do not change state by themselves; deliver what the
    // window manager would report.
    w.setWindowState(to);
    QWindowStateChangeEvent e(from);
    QApplication::sendEvent(&w, &e);
}

TEST_F(MainWindow, RestoreKeepsStepOneImagesHiddenAndRestoresStepTwo)
{
    CQuilletiDlg& w = Open();
    ChangeState(w, Qt::WindowNoState, Qt::WindowMinimized);
    ChangeState(w, Qt::WindowMinimized, Qt::WindowNoState);
    EXPECT_FALSE(w.Control(1010)->isVisible());
    EXPECT_FALSE(w.Control(1011)->isVisible());
    ChangeState(w, Qt::WindowNoState, Qt::WindowMaximized);
    EXPECT_FALSE(w.Control(1010)->isVisible());
    ChangeState(w, Qt::WindowMaximized, Qt::WindowNoState);

    // After a No: Download unusable, Reject usable.
    w.ShowConfirmationScreen(true);
    Session().LoggedIn = true;
    Session().DnAccepted = false;
    ChangeState(w, Qt::WindowNoState, Qt::WindowMinimized);
    EXPECT_FALSE(w.Control(1010)->isVisibleTo(&w));
    ChangeState(w, Qt::WindowMinimized, Qt::WindowNoState);
    EXPECT_TRUE(w.Control(1010)->isVisible());
    EXPECT_FALSE(w.Control(1010)->isEnabled());
    EXPECT_EQ(w.ImageOf(1010), 218);
    EXPECT_TRUE(w.Control(1011)->isEnabled());
    EXPECT_EQ(w.ImageOf(1011), 157);

    // A combined class with its encryption part keeps Reject unusable.
    w.DnRowValues.CertificateClass = "Class 3 COMBO";
    Session().CertificateType = "Encryption";
    ChangeState(w, Qt::WindowNoState, Qt::WindowMinimized);
    ChangeState(w, Qt::WindowMinimized, Qt::WindowNoState);
    EXPECT_FALSE(w.Control(1011)->isEnabled());
    EXPECT_EQ(w.ImageOf(1011), 217);

    // Yes: the reverse.
    Session().DnAccepted = true;
    ChangeState(w, Qt::WindowNoState, Qt::WindowMinimized);
    ChangeState(w, Qt::WindowMinimized, Qt::WindowNoState);
    EXPECT_TRUE(w.Control(1010)->isEnabled());
    EXPECT_EQ(w.ImageOf(1010), 156);
    EXPECT_FALSE(w.Control(1011)->isEnabled());

    // Ended: restoring locks again.
    Session().Finished = true;
    ChangeState(w, Qt::WindowNoState, Qt::WindowMinimized);
    ChangeState(w, Qt::WindowMinimized, Qt::WindowNoState);
    EXPECT_FALSE(w.Control(1010)->isEnabled());
    EXPECT_EQ(w.ImageOf(1010), 218);
}

TEST_F(MainWindow, MailAndWebsiteOpenTheProductAddresses)
{
    CQuilletiDlg& w = Open();
    kit::Click(w.Control(1039));
    w.GoToWebsiteCommand();
    const auto urls = ui_.OpenedUrls();
    ASSERT_EQ(urls.size(), 2u);
    EXPECT_EQ(urls[0], std::string("mailto:") + product::SupportEmail + "?subject=Quillet");
    EXPECT_EQ(urls[1], product::WebsiteUrl);
}

}  // namespace
