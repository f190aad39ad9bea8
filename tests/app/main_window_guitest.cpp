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
    // Each test begins with ResetSession because the window and Arrange write fields of the shared
    // Session(), such as LoggedIn, Finished and CertificateType, and later tests read them back.
    void SetUp() override { ResetSession(); }
    // Clears the DPI override after each test so that a parameterised DPI does not carry into the
    // next test's Open.
    void TearDown() override { SetScreenDpiOverride(std::nullopt); }

    // The override is set before make_unique because the tests read the layout and
    // Session().ScreenDpi straight after Open, with no further call. Passing -1 gives the case of
    // a screen whose DPI cannot be read.
    CQuilletiDlg& Open(std::optional<int> dpi = 96)
    {
        SetScreenDpiOverride(dpi);
        // Assigning to window_ destroys any window it held before; every test here calls Open
        // once.
        window_ = std::make_unique<CQuilletiDlg>();
        window_->show();
        return *window_;
    }

    // The tests queue answers on ui_ before the action that asks, then read back from it the
    // messages and opened URLs the window produced.
    ScriptedUi ui_;
    std::unique_ptr<CQuilletiDlg> window_;
};

// Collects the controlId property of each visible direct child of the surface. Nested widgets and
// children without the property are left out, so the result can be compared with a screen's
// expected set such as kLoginScreen.
std::set<int> VisibleIds(const CQuilletiDlg& w)
{
    std::set<int> ids;
    for (QWidget* child : w.Surface()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisible() && child->property("controlId").isValid())
            ids.insert(child->property("controlId").toInt());
    return ids;
}

// The eighteen ids visible on the login screen at 96 DPI. It is compared as a std::set, so the
// order here does not matter.
const std::set<int> kLoginScreen = {1080, 1069, 1040, 1070, 1082, 1026, 1081, 1039, 1006, 1071, 1000,
                                    1007, 1072, 1001, 1037, 1038, 1073, 1083};

TEST_F(MainWindow, OpensOnTheLoginScreen)
{
    CQuilletiDlg& w = Open();
    EXPECT_EQ(w.windowTitle(), "Tavrin - Quillet");
    EXPECT_EQ(w.size(), QSize(626, 588));
    // At 96 DPI the window opens at the top-left corner of the primary screen's available area,
    // not centred.
    EXPECT_EQ(w.pos(), QGuiApplication::primaryScreen()->availableGeometry().topLeft());
    EXPECT_EQ(VisibleIds(w), kLoginScreen);
    EXPECT_EQ(w.ControlAs<QLabel>(1073)->text(), "V#3.1.0");
    EXPECT_EQ(w.ControlAs<QLineEdit>(1001)->echoMode(), QLineEdit::Password);
    EXPECT_EQ(w.ControlAs<QLineEdit>(1028)->echoMode(), QLineEdit::Password);

    auto* providers = w.ControlAs<QComboBox>(1034);
    // With no token connected, the provider list holds only the hint item, and control 1011 starts
    // disabled.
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
    // rfind finds the last occurrence of the lead-in, and equality with size minus the lead-in's
    // length means it sits at the very end. A provider name appended later, as the final-screen
    // tests do, therefore follows it directly.
    EXPECT_EQ(Session().AdviceText.rfind(L"downloaded to the path:\r \n "),
              Session().AdviceText.size() - std::wstring(L"downloaded to the path:\r \n ").size());
    EXPECT_EQ(Session().ScreenDpi, 96);

    // Flattens the menu bar into "Menu > Item" strings, so the test checks item order and the
    // exact spacing of each shortcut text. It assumes every top-level action has a menu.
    QStringList menus;
    for (QAction* a : w.MenuBar()->actions())
        for (QAction* item : a->menu()->actions())
            menus << a->text() + " > " + item->text();
    EXPECT_EQ(menus, QStringList({"File > Exit  Ctrl+E", "Configuration > Proxy Settings   F7",
                                  "Configuration > Test Connection   F8", "Configuration > Check Tokens",
                                  "Help > About Quillet   F2",
                                  "Help > Go to Website    F3"}));
}

// AddSorted returns the index where the item landed. Trace: Connect goes to 0 and SoftHSM to 1.
// Bit4id sorts before Connect and goes to 0. bit4id is equal to it ignoring case, so it goes after
// it at 1. zeta goes last at 4, and the hint is now item 2.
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
    // Every entry of MainWindowControls must exist and carry the objectName "ctl" plus its id, for
    // example ctl1000. It must also be named by an accessible name, by label text or by button
    // text.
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

// The controls that take the bold font: nine below 144 DPI, eleven more
// from 144 on.
const std::set<int> kBoldBelow144 = {1039, 1026, 1014, 1017, 1019, 1018, 1020, 1021, 1029};
// The nine controls of kBoldBelow144 plus eleven more, twenty in all.
const std::set<int> kBoldFrom144 = {1039, 1026, 1014, 1017, 1019, 1018, 1020, 1021, 1029, 1009,
                                    1013, 1015, 1016, 1046, 1034, 1031, 1006, 1007, 1073, 1083};

// One layout case: the screen DPI, the bold font's point size, the set of controls that must be
// bold, and one control whose pixel geometry must match exactly.
struct DpiCase {
    int dpi;
    double boldPoints;
    const std::set<int>* boldControls;
    int id;          // a control whose place the case checks
    QRect place;     // expected geometry in pixels
};

// Inherits the MainWindow fixture, for Open and the DPI teardown, together with GetParam for the
// DpiCase.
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
        // The heading's expected place is written in dialog units and converted to pixels by the
        // same DialogUnitsToPixels the cases use.
        EXPECT_EQ(w.Control(1018)->pos(), DialogUnitsToPixels({11, 103, 109, 8}).topLeft());
    }

    EXPECT_DOUBLE_EQ(w.BoldFont().pointSizeF(), c.boldPoints);
    const std::set<int>& bold = *c.boldControls;
    // For a std::set, count is 0 or 1, so the check requires bold on exactly the case's controls
    // and on no others.
    for (const ControlSpec& spec : MainWindowControls()) {
        const QFont f = w.Control(spec.id)->font();
        EXPECT_EQ(f.bold(), bold.count(spec.id) == 1) << spec.id;
        if (bold.count(spec.id)) {
            // The bold size, or a smaller one where the text had no room.
            EXPECT_LE(f.pointSizeF(), c.boldPoints) << spec.id;
            // Shrinking to fit never goes below 6 points.
            EXPECT_GE(f.pointSizeF(), 6.0) << spec.id;
        }
    }
    // The advice of the final screen is bold at every DPI.
    EXPECT_TRUE(w.Control(1045)->font().bold());
}

// The name generator turns the -1 case into "dpi0" because gtest test names may not contain a
// minus sign.
INSTANTIATE_TEST_SUITE_P(
    Layouts, MainWindowDpi,
    ::testing::Values(
        // 96: resource places, 9 points on the nine controls.
        DpiCase{96, 9.0, &kBoldBelow144, 1000, DialogUnitsToPixels({209, 138, 88, 15})},
        // 150: no re-layout, yet 6.5 points on all twenty.
        DpiCase{150, 6.5, &kBoldFrom144, 1000, DialogUnitsToPixels({209, 138, 88, 15})},
        DpiCase{120, 7.0, &kBoldBelow144, 1006, QRect(210, 254, 80, 16)},
        DpiCase{144, 6.5, &kBoldFrom144, 1006, QRect(201, 254, 108, 20)},
        DpiCase{196, 6.5, &kBoldFrom144, 1019, QRect(395, 160, 100, 25)},
        // An unreadable screen counts as a small one.
        DpiCase{-1, 9.0, &kBoldBelow144, 1037, DialogUnitsToPixels({151, 197, 58, 17})}),
    [](const auto& info) { return "dpi" + std::to_string(info.param.dpi < 0 ? 0 : info.param.dpi); });

// Trace: No through control 1038 keeps the window, No through the close box keeps it, and Yes
// through 1038 closes it. The same question is recorded all three times.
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

// After LockWorkflowControls, Session().Finished is set and all eight listed controls are
// disabled. Download shows image 218, Reject keeps 217, and 1012 stays enabled.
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

// EnsureDnListControl creates the list once; later calls return the same widget, which is also
// registered as control 1035.
TEST_F(MainWindow, FinalScreenShowsOnlyTheOutcome)
{
    CQuilletiDlg& w = Open();
    QTreeWidget* list = w.EnsureDnListControl();
    EXPECT_EQ(list, w.Control(1035));
    EXPECT_EQ(list, w.EnsureDnListControl());
    w.ShowConfirmationScreen(true);
    // Trace: AdviceText ends with "path:\r \n " and "SoftHSM" is appended. The final label drops
    // the '\r', so its text ends with "path: \n SoftHSM".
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

// The check mark of the final screen is whole at every DPI: no other control
// of that screen (the success text and the advice are opaque white boxes)
// covers any part of it.
class FinalScreenDpi : public MainWindow, public ::testing::WithParamInterface<int> {};

// The mark must lie inside the surface, and no other visible control may intersect its geometry.
// The success and advice labels must still be at least as wide as the success sentence in their
// own font.
TEST_P(FinalScreenDpi, NothingCoversTheCheckMark)
{
    CQuilletiDlg& w = Open(GetParam());
    w.EnsureDnListControl();
    w.ShowConfirmationScreen(true);
    w.ShowAdvice(Session().AdviceText + L"TRUST KEY CSP V1.0");
    w.ShowFinalScreen();
    const QRect mark = w.Control(ctl::FinalMark)->geometry();
    EXPECT_TRUE(w.Surface()->rect().contains(mark));
    // VisibleIds covers only the visible direct children of the surface, so hidden controls may
    // overlap the mark.
    for (int id : VisibleIds(w)) {
        if (id != ctl::FinalMark) {
            EXPECT_FALSE(w.Control(id)->geometry().intersects(mark)) << id;
        }
    }
    // The texts still have their room.
    for (int id : {ctl::SuccessText, ctl::AdviceLabel}) {
        auto* label = w.ControlAs<QLabel>(id);
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(
                                      "Your Digital Signature Certificate has been downloaded Successfully."))
            << id;
    }
}

// Five readable DPIs, spanning the cases below 144, at 144 and above it.
INSTANTIATE_TEST_SUITE_P(Dpis, FinalScreenDpi, ::testing::Values(96, 120, 144, 150, 196),
                         [](const auto& info) { return "dpi" + std::to_string(info.param); });

using kit::ChangeState;

// Where the window stands when the subscriber minimises it, and how the
// flows left the flags and the two images there.
enum class Stage {
    LoginAtStart,
    LoginAfterRefusedDetails,   // the login worked, the DN fetch was refused
    LoginAfterSslRefusal,       // the DN list shows, the login controls stay
    ConfirmedYes,
    ConfirmedNo,
    // An encryption certificate of a combined class that is then declined; afterwards neither
    // image is usable.
    ConfirmedNoCombinedEncryption,
    AfterUnfinishedDownload,    // e.g. a wrong token password: Download cleared LoggedIn
    LockedAfterRejection,
    LockedAfterFailedDownload,
    FinalScreen,
};

// name gives the gtest test name and the PrintTo output. downloadUsable and rejectUsable are
// checked only when imagesShown is true.
struct RestoreCase {
    const char* name;
    Stage stage;
    bool imagesShown;  // Download and Reject on screen when not minimised
    bool downloadUsable;
    bool rejectUsable;
};

// Lets gtest print a failing case by its name instead of as raw bytes.
void PrintTo(const RestoreCase& c, std::ostream* os)
{
    *os << c.name;
}

class MainWindowRestore : public MainWindow, public ::testing::WithParamInterface<RestoreCase> {
protected:
    // Brings the window and Session() to the given stage through the calls the flows make. confirm
    // sets LoggedIn only after ShowConfirmationScreen.
    void Arrange(CQuilletiDlg& w, Stage stage)
    {
        EnrolmentSession& s = Session();
        const auto confirm = [&](bool signing) {
            w.EnsureDnListControl();
            w.ShowConfirmationScreen(signing);
            s.LoggedIn = true;
        };
        switch (stage) {
        case Stage::LoginAtStart:
            break;
        case Stage::LoginAfterRefusedDetails:
            s.LoggedIn = true;
            break;
        case Stage::LoginAfterSslRefusal:
            s.LoggedIn = true;
            s.CertificateType = "Signing ssl server";
            w.EnsureDnListControl()->show();
            break;
        case Stage::ConfirmedYes:
            confirm(true);
            w.YesClicked();
            break;
        case Stage::ConfirmedNo:
            confirm(true);
            w.NoClicked();
            break;
        case Stage::ConfirmedNoCombinedEncryption:
            // The class and type are set before confirm, so that ShowConfirmationScreen(false) and
            // NoClicked both see a combined-class encryption certificate.
            w.DnRowValues.CertificateClass = "Class 3 COMBO";
            s.CertificateType = "Encryption";
            confirm(false);
            w.NoClicked();
            break;
        case Stage::AfterUnfinishedDownload:
            confirm(true);
            w.YesClicked();
            // A cleared LoggedIn after YesClicked is the state an unfinished download leaves. The
            // case below expects the images to stay shown and Download usable.
            s.LoggedIn = false;
            break;
        case Stage::LockedAfterRejection:
            confirm(true);
            w.NoClicked();
            w.LockWorkflowControls();
            break;
        case Stage::LockedAfterFailedDownload:
            confirm(true);
            w.YesClicked();
            s.LoggedIn = false;
            w.LockWorkflowControls();
            break;
        case Stage::FinalScreen:
            confirm(true);
            w.YesClicked();
            s.LoggedIn = false;
            // The final screen is reached from the same unfinished-download state, yet its case
            // expects neither image to be shown.
            w.ShowFinalScreen();
            break;
        }
    }
};

// Minimising must hide both images. Every return to normal or maximised must show them again with
// the visibility, enablement and bitmaps that the case gives.
TEST_P(MainWindowRestore, ShowsDownloadAndRejectOnlyOnTheConfirmationScreen)
{
    const RestoreCase& c = GetParam();
    CQuilletiDlg& w = Open();
    Arrange(w, c.stage);
    QWidget* download = w.Control(ctl::Download);
    QWidget* reject = w.Control(ctl::Reject);

    const auto expectRestored = [&](const char* after) {
        SCOPED_TRACE(after);
        EXPECT_EQ(download->isVisible(), c.imagesShown);
        EXPECT_EQ(reject->isVisible(), c.imagesShown);
        if (!c.imagesShown)
            return;
        EXPECT_EQ(download->isEnabled(), c.downloadUsable);
        EXPECT_EQ(w.ImageOf(ctl::Download), c.downloadUsable ? bmp::DownloadUsable : bmp::DownloadUnusable);
        EXPECT_EQ(reject->isEnabled(), c.rejectUsable);
        EXPECT_EQ(w.ImageOf(ctl::Reject), c.rejectUsable ? bmp::RejectUsable : bmp::RejectUnusable);
    };

    // ChangeState takes the old and then the new state, so the window's state-change handling sees
    // each transition as the platform would send it.
    ChangeState(w, Qt::WindowNoState, Qt::WindowMinimized);
    EXPECT_TRUE(download->isHidden());
    EXPECT_TRUE(reject->isHidden());
    ChangeState(w, Qt::WindowMinimized, Qt::WindowNoState);
    expectRestored("restored from minimised");
    ChangeState(w, Qt::WindowNoState, Qt::WindowMaximized);
    expectRestored("maximised");
    ChangeState(w, Qt::WindowMaximized, Qt::WindowNoState);
    expectRestored("restored from maximised");
    ChangeState(w, Qt::WindowNoState, Qt::WindowMinimized);
    // Goes straight from minimised to maximised, a path that skips the normal state.
    ChangeState(w, Qt::WindowMinimized, Qt::WindowMaximized);
    expectRestored("maximised from minimised");
}

// Trace: ConfirmedYes leaves Download usable and Reject not, while ConfirmedNo is the reverse.
// Both locked stages keep the images shown but unusable.
INSTANTIATE_TEST_SUITE_P(
    EveryScreen, MainWindowRestore,
    ::testing::Values(
        RestoreCase{"LoginAtStart", Stage::LoginAtStart, false, false, false},
        // Nothing of the application was shown: no Reject to click.
        RestoreCase{"LoginAfterRefusedDetails", Stage::LoginAfterRefusedDetails, false, false, false},
        RestoreCase{"LoginAfterSslRefusal", Stage::LoginAfterSslRefusal, false, false, false},
        RestoreCase{"ConfirmedYes", Stage::ConfirmedYes, true, true, false},
        RestoreCase{"ConfirmedNo", Stage::ConfirmedNo, true, false, true},
        RestoreCase{"ConfirmedNoCombinedEncryption", Stage::ConfirmedNoCombinedEncryption, true, false, false},
        // Download may be clicked again; the images must not vanish.
        RestoreCase{"AfterUnfinishedDownload", Stage::AfterUnfinishedDownload, true, true, false},
        RestoreCase{"LockedAfterRejection", Stage::LockedAfterRejection, true, false, false},
        RestoreCase{"LockedAfterFailedDownload", Stage::LockedAfterFailedDownload, true, false, false},
        RestoreCase{"FinalScreen", Stage::FinalScreen, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Clicking 1039 and then running GoToWebsiteCommand opens exactly two URLs through ScriptedUi, in
// that order: the support mail with the subject Quillet, then the website.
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
