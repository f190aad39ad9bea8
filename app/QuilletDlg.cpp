/*
 * Builds and drives the main enrolment window. A table of control specs becomes widgets on a white
 * surface, stored by id in controls_, and the labels made at run time join the same map. Three
 * screens (login, confirmation, final) are switched by showing and hiding groups of ids. The same
 * groups tell the text fitter which controls can be on screen together. Helpers keep the enabled
 * state of Download and Reject in step with their bitmaps for the login and download code.
 */
#include "app/QuilletDlg.h"

#include <QAction>
#include <algorithm>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

#include "app/AdviceText.h"
#include "resources/Bitmaps.h"
#include "resources/ClickableImage.h"
#include "app/ControlTable.h"
#include "app/DisplayRadioButton.h"
#include "app/DnListView.h"
#include "app/Refreshdialog.h"
#include "app/ScreenDpi.h"
#include "app/SortedComboBox.h"
#include "app/WindowSurface.h"
#include "session/EnrolmentSession.h"

namespace {

// The window size in pixels; the width is also the right edge up to which FitTexts lets a text
// grow.
constexpr int kWindowWidth = 626;
constexpr int kWindowHeight = 588;

// The first installed family of `wanted`; the places of the layout were made
// for narrow faces, so the fallback is a condensed one.
QString FirstInstalled(const QStringList& wanted)
{
    // Matching ignores case. When none of the wanted families is installed, the condensed face is
    // returned even if it was not in the list.
    const QStringList installed = QFontDatabase::families();
    for (const QString& family : wanted)
        if (installed.contains(family, Qt::CaseInsensitive))
            return family;
    return QStringLiteral("DejaVu Sans Condensed");
}

QFont DialogFont()
{
    QFont f(FirstInstalled({QStringLiteral("MS Shell Dlg 2"), QStringLiteral("Tahoma"),
                            QStringLiteral("DejaVu Sans Condensed")}));
    f.setPointSize(8);
    return f;
}

// "calibri bold", or its metric twin.
QFont MakeBoldFont(double pointSize)
{
    QFont f(FirstInstalled({QStringLiteral("Calibri"), QStringLiteral("Carlito"),
                            QStringLiteral("DejaVu Sans Condensed")}));
    f.setBold(true);
    f.setPointSizeF(pointSize);
    return f;
}

// A text still too wide for its place takes a smaller size of the same face,
// down to 6 points; a label that is high enough for two lines then wraps.
void ShrinkToWidth(QWidget* w, int width)
{
    QFont f = w->font();
    // The size steps down half a point at a time while the preferred width exceeds the place. For
    // example, a 9-point label wanting 130 px in a 100 px place tries 8.5, then 8, and so on,
    // stopping at the first size that fits or at 6.
    while (w->sizeHint().width() > width && f.pointSizeF() > 6.0) {
        f.setPointSizeF(std::max(6.0, f.pointSizeF() - 0.5));
        w->setFont(f);
    }
    auto* label = qobject_cast<QLabel*>(w);
    // The label wraps only when it is at least two line spacings tall, so a one-line place keeps a
    // single line.
    if (label && label->sizeHint().width() > width && w->height() >= 2 * w->fontMetrics().lineSpacing())
        label->setWordWrap(true);
}

void SetTextColour(QWidget* w, const QColor& colour)
{
    QPalette p = w->palette();
    // Both roles are set because labels and buttons draw their text with WindowText, while edits
    // and lists use Text.
    p.setColor(QPalette::WindowText, colour);
    p.setColor(QPalette::Text, colour);
    w->setPalette(p);
}

void MarkControl(QWidget* w, int id)
{
    // Gives each control an object name built from its spec id (id 12 becomes ctl12) and keeps the
    // id as a property.
    w->setObjectName(QStringLiteral("ctl%1").arg(id));
    w->setProperty("controlId", id);
}

}  // namespace

namespace {
// The screen functions show or hide these ids together, and GroupOf uses the same lists to decide
// which controls can be visible at the same time.
const int kLoginControls[] = {ctl::ApplicationIdBox, ctl::ChallengeCodeBox, ctl::ApplicationIdLabel,
                              ctl::ChallengeCodeLabel, ctl::Login, ctl::ExitStep1,
                              ctl::ApplicationIdMark, ctl::ChallengeCodeMark};
const int kTokenControls[] = {ctl::ProviderLabel, ctl::TokenPasswordLabel, ctl::TokenPasswordBox,
                              ctl::Refresh, ctl::ProviderList};
const int kConfirmationControls[] = {
    ctl::YesRadio, ctl::Download, ctl::Reject, ctl::ExitStep2, ctl::NoRadio, ctl::ConfirmText,
    ctl::TokenTypeLabel, ctl::SoftTokenRadio, ctl::UsbTokenRadio, ctl::DnHeading,
    ctl::ApplicationIdCaption, ctl::ApplicationIdDisplay, ctl::TermsText, ctl::TermsCheck, ctl::ReadMore};
// The final screen hides these controls and leaves every other control as it was.
const int kHiddenOnFinal[] = {
    ctl::YesRadio, ctl::Download, ctl::Reject, ctl::ExitStep2, ctl::NoRadio, ctl::ExitStep1,
    ctl::ConfirmText, ctl::TokenTypeLabel, ctl::SoftTokenRadio, ctl::UsbTokenRadio, ctl::DnHeading,
    ctl::ApplicationIdCaption, ctl::ApplicationIdDisplay, ctl::TermsText, ctl::ProviderLabel,
    ctl::TermsCheck, ctl::ReadMore, ctl::TokenPasswordBox, ctl::TokenPasswordLabel, ctl::Refresh,
    ctl::ProviderList, ctl::Login};
const int kFinalControls[] = {ctl::FinalMark, ctl::SuccessText, ctl::AdviceLabel, ctl::ExitFinal};

enum class Group { Always, Login, Confirmation, Final };

Group GroupOf(int id)
{
    const auto in = [id](const auto& ids) { return std::find(std::begin(ids), std::end(ids), id) != std::end(ids); };
    if (in(kLoginControls))
        return Group::Login;
    if (in(kConfirmationControls) || in(kTokenControls))
        return Group::Confirmation;
    if (in(kFinalControls))
        return Group::Final;
    // An id in no list counts as Always, meaning it can appear on any screen.
    return Group::Always;
}

// Two controls can be on screen together.
bool ShareAScreen(int a, int b)
{
    const Group ga = GroupOf(a), gb = GroupOf(b);
    // A login label and a confirmation radio, for example, never share a screen, so the fitter
    // ignores one when widening the other; an Always control limits controls of every group.
    return ga == Group::Always || gb == Group::Always || ga == gb;
}
}  // namespace

CQuilletiDlg::CQuilletiDlg(QWidget* parent) : QDialog(parent)
{
    // Gives a normal top-level window with minimise, maximise and close buttons, although the
    // class is a QDialog.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFont(DialogFont());

    // 1. the screen's DPI decides the layout and the fonts.
    Session().ScreenDpi = QueryScreenDpi();

    auto* layout = new QVBoxLayout(this);
    // With zero margins and zero spacing, the surface starts right under the menu bar.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    menuBar_ = new QMenuBar(this);
    layout->setMenuBar(menuBar_);
    surface_ = new WindowSurface(Session().ScreenDpi, this);
    layout->addWidget(surface_);

    // The order matters. Controls must exist before the DPI relayout moves them, and the final
    // texts are moved clear of the mark only after that relayout. Fonts and fitting come after the
    // geometry so that they measure the final places, and commands are connected once every
    // control exists.
    BuildMenus();
    BuildControls();
    CreateRuntimeControls();
    if (IsRelayoutDpi(Session().ScreenDpi))
        ApplyDpiLayout();
    KeepFinalTextsClearOfMark();
    ApplyFonts();
    ApplyColours();
    ConnectCommands();

    // 5. top-left corner, 626 by 588.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().topLeft());
    else
        move(0, 0);
    resize(kWindowWidth, kWindowHeight);

    // 6.-9.
    ControlAs<QLabel>(ctl::VersionLabel)->setText(QStringLiteral("V#") + QString::fromUtf8(ProgramVersion));
    auto* providers = ControlAs<SortedComboBox>(ctl::ProviderList);
    // A placeholder entry, so the provider list is not empty before the first token refresh.
    providers->AddSorted(QStringLiteral("Connect a token and refresh"));
    providers->setCurrentIndex(0);
    setWindowIcon(ApplicationIcon());
    setWindowTitle(QStringLiteral("Tavrin - Quillet"));
    Session().AdviceText = BuildAdviceText();

    // This filter sees events meant for any widget of the application, which is where the menu key
    // shortcuts are handled. The destructor removes it again.
    qApp->installEventFilter(this);
    ShowLoginScreen();
}

CQuilletiDlg::~CQuilletiDlg()
{
    qApp->removeEventFilter(this);
}

QWidget* CQuilletiDlg::Surface() const
{
    return surface_;
}

Crefreshdialog& CQuilletiDlg::RefreshWaitDialog()
{
    // Created on first use and parented to the window, so it is deleted along with the window.
    if (!refreshDialog_)
        refreshDialog_ = new Crefreshdialog(this);
    return *refreshDialog_;
}

int CQuilletiDlg::Dpi() const
{
    return Session().ScreenDpi;
}

QWidget* CQuilletiDlg::Control(int id) const
{
    const auto it = controls_.find(id);
    // Null for an id that was never added; callers that dereference the result directly count on
    // the id being in the spec table or made at run time.
    return it == controls_.end() ? nullptr : it->second.data();
}

void CQuilletiDlg::BuildMenus()
{
    struct Item {
        const char* menu;
        const char* text;
        int command;
        void (CQuilletiDlg::*handler)();
    };
    const Item items[] = {
        {"File", "Exit  Ctrl+E", cmd::ExitMenu, &CQuilletiDlg::ExitCommand},
        {"Configuration", "Proxy Settings   F7", cmd::ProxySettings, &CQuilletiDlg::ProxySettingsCommand},
        {"Configuration", "Test Connection   F8", cmd::TestConnection, &CQuilletiDlg::TestConnectionCommand},
        {"Configuration", "Check Tokens", cmd::CheckTokens, &CQuilletiDlg::CheckTokensCommand},
        {"Help", "About Quillet   F2", cmd::AboutMenu, &CQuilletiDlg::AboutCommand},
        {"Help", "Go to Website    F3", cmd::GoToWebsite, &CQuilletiDlg::GoToWebsiteCommand},
    };
    // A menu is made when the first item naming it is reached, so the menus appear in first-use
    // order: File, Configuration, Help.
    std::map<QString, QMenu*> menus;
    for (const Item& item : items) {
        const QString title = QString::fromUtf8(item.menu);
        QMenu*& menu = menus[title];
        if (!menu)
            menu = menuBar_->addMenu(title);
        // The shortcut keys are handled by the window's key filter; the texts
        // only name them.
        QAction* action = menu->addAction(QString::fromUtf8(item.text));
        action->setData(item.command);
        action->setObjectName(QStringLiteral("cmd%1").arg(item.command));
        connect(action, &QAction::triggered, this, item.handler);
    }
}

void CQuilletiDlg::BuildControls()
{
    // One widget per spec, each a child of the surface, so its geometry is in surface coordinates.
    for (const ControlSpec& spec : MainWindowControls()) {
        const QString text = QString::fromUtf8(spec.text);
        QWidget* w = nullptr;
        switch (spec.kind) {
        case ControlKind::Image: {
            auto* image = new ClickableImage(surface_);
            image->setAccessibleName(text);
            w = image;
            break;
        }
        case ControlKind::Label:
            w = new QLabel(text, surface_);
            break;
        case ControlKind::ClickLabel: {
            // A click label reuses the clickable image widget, showing text instead of a bitmap,
            // so it is connected through the same clicked signal.
            auto* label = new ClickableImage(surface_);
            label->setText(text);
            label->setAccessibleName(text);
            w = label;
            break;
        }
        case ControlKind::Edit:
        case ControlKind::PasswordEdit: {
            auto* edit = new QLineEdit(surface_);
            if (spec.kind == ControlKind::PasswordEdit)
                edit->setEchoMode(QLineEdit::Password);
            edit->setAccessibleName(text);
            w = edit;
            break;
        }
        case ControlKind::Radio: {
            auto* radio = new QRadioButton(text, surface_);
            // The program sets the radios one by one; none clears another.
            radio->setAutoExclusive(false);
            w = radio;
            break;
        }
        case ControlKind::DisplayRadio:
            w = new DisplayRadioButton(text, surface_);
            break;
        case ControlKind::Check: {
            auto* check = new QCheckBox(surface_);
            check->setAccessibleName(text);
            w = check;
            break;
        }
        case ControlKind::DropDown: {
            auto* combo = new SortedComboBox(surface_);
            combo->setAccessibleName(text);
            w = combo;
            break;
        }
        case ControlKind::Button:
            w = new QPushButton(text, surface_);
            break;
        }
        MarkControl(w, spec.id);
        w->setGeometry(DialogUnitsToPixels(spec.dialogUnits));
        if (auto* image = qobject_cast<ClickableImage*>(w); image && spec.bitmap != 0)
            image->SetBitmap(spec.bitmap);
        w->setEnabled(spec.enabledAtStart);
        w->setVisible(spec.visibleAtStart);
        controls_[spec.id] = w;
    }

    // The drop-down's place includes its opened list; the closed box takes
    // the usual height.
    auto* providers = Control(ctl::ProviderList);
    providers->resize(providers->width(), providers->sizeHint().height());

    for (int id : {ctl::SupportMail, ctl::Download, ctl::Login, ctl::ExitStep1, ctl::Reject, ctl::ExitStep2})
        Control(id)->setCursor(Qt::PointingHandCursor);
}

void CQuilletiDlg::CreateRuntimeControls()
{
    // Turns left, top, right and bottom edges into a QRect; for example, (80, 140, 538, 160)
    // becomes x 80, y 140, 458 wide and 20 high.
    const auto place = [](int l, int t, int r, int b) { return QRect(l, t, r - l, b - t); };

    auto* success = new QLabel(
        QStringLiteral("Your Digital Signature Certificate has been downloaded Successfully."), surface_);
    success->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    success->setGeometry(place(80, 140, 538, 160));

    auto* advice = new QLabel(surface_);
    advice->setWordWrap(true);
    advice->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    advice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    advice->setGeometry(place(50, 180, 540, 410));

    auto* appId = new QLabel(surface_);
    // Above 96 DPI the shown application ID takes a slightly different place: 485 to 560 by 158 to
    // 175, instead of 490 to 555 by 160 to 180.
    appId->setGeometry(Session().ScreenDpi > 96 ? place(485, 158, 560, 175) : place(490, 160, 555, 180));

    const std::pair<int, QLabel*> created[] = {
        {ctl::SuccessText, success}, {ctl::AdviceLabel, advice}, {ctl::ApplicationIdDisplay, appId}};
    // These labels are not in the spec table, so they get their names and map entries here and
    // start hidden; ShowLoginScreen hides them explicitly because its spec loop does not reach
    // them.
    for (auto [id, label] : created) {
        MarkControl(label, id);
        label->hide();
        controls_[id] = label;
    }
}

void CQuilletiDlg::ApplyDpiLayout()
{
    // Only controls that have a relayout place for this DPI move; the rest keep their spec place.
    // The runtime labels are included because they are already in the map.
    for (auto& [id, w] : controls_)
        if (auto rect = RelayoutRect(Session().ScreenDpi, id))
            w->setGeometry(*rect);
}

void CQuilletiDlg::KeepFinalTextsClearOfMark()
{
    // The success text and the advice are opaque white boxes; where their
    // places reach into the check mark's, they would cut it off. The text
    // beside the mark starts right of it, the advice below it.
    const QRect mark = Control(ctl::FinalMark)->geometry();
    constexpr int gap = 6;
    QWidget* success = Control(ctl::SuccessText);
    if (success->geometry().intersects(mark)) {
        QRect g = success->geometry();
        // Only the left edge moves, so the text narrows rather than shifts: a mark whose right
        // edge is at x 70 makes the text start at x 76.
        g.setLeft(mark.right() + gap);
        success->setGeometry(g);
    }
    QWidget* advice = Control(ctl::AdviceLabel);
    if (advice->geometry().intersects(mark)) {
        QRect g = advice->geometry();
        // In the same way, the advice keeps its bottom edge and gives up height at the top.
        g.setTop(mark.bottom() + gap);
        advice->setGeometry(g);
    }
}

void CQuilletiDlg::ApplyFonts()
{
    const int dpi = Session().ScreenDpi;
    // Both the point size and the list of controls that take the bold font depend on the DPI.
    boldFont_ = MakeBoldFont(BoldFontPointSize(dpi));
    for (int id : BoldFontControls(dpi))
        Control(id)->setFont(boldFont_);
    Control(ctl::AdviceLabel)->setFont(boldFont_);

    // Fitting runs after the fonts are set, so it measures bold widths. The success text is not a
    // spec control, so FitTexts skips it; it only shrinks within its own width.
    FitTexts();
    QWidget* success = Control(ctl::SuccessText);
    ShrinkToWidth(success, success->width());
}

void CQuilletiDlg::FitTexts()
{
    // The places were made for narrow faces. Where the installed face is
    // wider, a text grows to the right up to its next neighbour on the same
    // row (or the window's edge), and takes a smaller size only if that is
    // not room enough.
    for (const ControlSpec& spec : MainWindowControls()) {
        // Only the kinds that carry text are fitted; edits, buttons, images and drop-downs keep
        // their places.
        if (spec.kind != ControlKind::Label && spec.kind != ControlKind::ClickLabel &&
            spec.kind != ControlKind::Radio && spec.kind != ControlKind::DisplayRadio)
            continue;
        QWidget* w = Control(spec.id);
        const int needed = w->sizeHint().width();
        if (needed <= w->width())
            continue;
        // The limit starts 4 px inside the window edge. Each neighbour that can share a screen,
        // overlaps this row vertically and begins at least 4 px to the right pulls the limit to 4
        // px before its left edge.
        int limit = kWindowWidth - 4;
        for (const auto& [otherId, other] : controls_) {
            if (!other || other == w || !ShareAScreen(spec.id, otherId))
                continue;
            const QRect g = other->geometry();
            const bool sameRow = g.top() < w->geometry().bottom() && g.bottom() > w->geometry().top();
            if (sameRow && g.left() >= w->x() + 4)
                limit = std::min(limit, g.left() - 4);
        }
        // A text is never made narrower than its spec place. For example, a text at x 100 that
        // needs 300 px, with a neighbour at 304, gets a limit of 300 and a width of 200;
        // ShrinkToWidth then handles the rest.
        const int width = std::max(w->width(), std::min(needed, limit - w->x()));
        w->resize(width, w->height());
        ShrinkToWidth(w, width);
    }
}

QFont CQuilletiDlg::ListFont() const
{
    // The list text is larger at 96 DPI or less and smaller above; at 120 DPI, for example, it is
    // 7 points.
    return MakeBoldFont(Session().ScreenDpi <= 96 ? 9.0 : 7.0);
}

void CQuilletiDlg::ApplyColours()
{
    // Every control on white, opaque.
    for (auto& [id, w] : controls_) {
        QPalette p = w->palette();
        p.setColor(QPalette::Window, Qt::white);
        p.setColor(QPalette::Base, Qt::white);
        p.setColor(QPalette::Button, Qt::white);
        w->setPalette(p);
        // Labels and buttons do not fill their background by default, so without auto-fill the
        // white would not be drawn.
        if (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w))
            w->setAutoFillBackground(true);
    }
    // Blue is used for the support links, the DN heading and Read More, green for the success
    // text, red for the two marks and orange for the shown application ID.
    const QColor blue(0, 102, 153), green(104, 162, 67), red(220, 20, 60), orange(243, 111, 36);
    for (int id : {ctl::SupportPhone, ctl::SupportMail, ctl::DnHeading, ctl::ReadMore})
        SetTextColour(Control(id), blue);
    SetTextColour(Control(ctl::SuccessText), green);
    SetTextColour(Control(ctl::ApplicationIdMark), red);
    SetTextColour(Control(ctl::ChallengeCodeMark), red);
    SetTextColour(Control(ctl::ApplicationIdDisplay), orange);
}

void CQuilletiDlg::ConnectCommands()
{
    const auto onClick = [this](int id, void (CQuilletiDlg::*handler)()) {
        // ControlAs must find a ClickableImage for each id connected here.
        connect(ControlAs<ClickableImage>(id), &ClickableImage::clicked, this, handler);
    };
    onClick(ctl::Login, &CQuilletiDlg::LoginClicked);
    onClick(ctl::ExitStep1, &CQuilletiDlg::ExitCommand);
    onClick(ctl::ExitStep2, &CQuilletiDlg::ExitCommand);
    onClick(ctl::ExitFinal, &CQuilletiDlg::ExitCommand);
    onClick(ctl::Download, &CQuilletiDlg::DownloadClicked);
    onClick(ctl::Reject, &CQuilletiDlg::RejectClicked);
    onClick(ctl::SupportMail, &CQuilletiDlg::MailCommand);
    onClick(ctl::ReadMore, &CQuilletiDlg::ReadMoreCommand);

    // The radios use clicked rather than toggled, so only a user's click runs the handlers, not
    // the program's own setChecked calls.
    connect(ControlAs<QRadioButton>(ctl::YesRadio), &QRadioButton::clicked, this, &CQuilletiDlg::YesClicked);
    connect(ControlAs<QRadioButton>(ctl::NoRadio), &QRadioButton::clicked, this, &CQuilletiDlg::NoClicked);
    connect(ControlAs<QPushButton>(ctl::Refresh), &QPushButton::clicked, this, &CQuilletiDlg::RefreshClicked);
}

// ---------------------------------------------------------------------------
// Screens

void CQuilletiDlg::ShowLoginScreen()
{
    // Returns every spec control to its start visibility, which hides the confirmation and final
    // controls left from an earlier pass.
    for (const ControlSpec& spec : MainWindowControls())
        Control(spec.id)->setVisible(spec.visibleAtStart);
    for (int id : {ctl::SuccessText, ctl::AdviceLabel, ctl::ApplicationIdDisplay})
        Control(id)->hide();
    if (DnListControl)
        DnListControl->hide();
    screen_ = Screen::Login;
}

void CQuilletiDlg::ShowConfirmationScreen(bool withTokenControls)
{
    // When the flag is false, as for an encryption certificate, the token controls are hidden.
    for (int id : kTokenControls)
        Control(id)->setVisible(withTokenControls);
    for (int id : kLoginControls)
        Control(id)->hide();
    for (int id : kConfirmationControls)
        Control(id)->show();
    if (DnListControl)
        DnListControl->show();
    screen_ = Screen::Confirmation;
    // Fitting runs again; a text that is already wide enough keeps its size.
    FitTexts();
}

void CQuilletiDlg::ShowFinalScreen()
{
    // The DN list exists only if a login reached the details; it is disabled as well as hidden.
    if (DnListControl) {
        DnListControl->setEnabled(false);
        DnListControl->hide();
    }
    for (int id : kHiddenOnFinal)
        Control(id)->hide();
    SetImage(ctl::Step2Image, bmp::Step2Done);
    SetImage(ctl::Step3Image, bmp::Step3Done);
    for (int id : kFinalControls)
        Control(id)->show();
    // The workflow has ended: nothing may bring the step-2 controls back.
    Session().Finished = true;
    screen_ = Screen::Final;
}

void CQuilletiDlg::LockWorkflowControls()
{
    // Sets Finished without changing the screen: the controls stay visible but disabled, and both
    // action images show their unusable state.
    Session().Finished = true;
    for (int id : {ctl::YesRadio, ctl::NoRadio, ctl::ProviderList, ctl::TokenPasswordBox, ctl::TermsCheck,
                   ctl::Download, ctl::Reject, ctl::Refresh})
        Control(id)->setEnabled(false);
    SetImage(ctl::Reject, bmp::RejectUnusable);
    SetImage(ctl::Download, bmp::DownloadUnusable);
}

void CQuilletiDlg::ShowAdvice(const std::wstring& text)
{
    QString shown = QString::fromStdWString(text);
    // Carriage returns are removed so that CRLF line ends break the line only once in the label.
    shown.remove(QLatin1Char('\r'));
    ControlAs<QLabel>(ctl::AdviceLabel)->setText(shown);
}

void CQuilletiDlg::SetImage(int controlId, int bitmapId)
{
    // When ControlAs gives null, nothing is set.
    if (auto* image = ControlAs<ClickableImage>(controlId))
        image->SetBitmap(bitmapId);
}

int CQuilletiDlg::ImageOf(int controlId) const
{
    const auto* image = ControlAs<ClickableImage>(controlId);
    return image ? image->Bitmap() : 0;
}

void CQuilletiDlg::SetDownloadUsable(bool usable)
{
    // The enabled state and the bitmap change together, so the look matches what a click does.
    Control(ctl::Download)->setEnabled(usable);
    SetImage(ctl::Download, usable ? bmp::DownloadUsable : bmp::DownloadUnusable);
}

void CQuilletiDlg::SetRejectUsable(bool usable)
{
    Control(ctl::Reject)->setEnabled(usable);
    SetImage(ctl::Reject, usable ? bmp::RejectUsable : bmp::RejectUnusable);
}

bool CQuilletiDlg::RejectBlockedByCombo() const
{
    // Reject is blocked only when the class contains COMBO and the type contains Encryption; both
    // matches are case-sensitive.
    return DnRowValues.CertificateClass.find("COMBO") != std::string::npos &&
           Session().CertificateType.find("Encryption") != std::string::npos;
}

QTreeWidget* CQuilletiDlg::EnsureDnListControl()
{
    // Created once and reused by every later login; BuildConfirmationView clears its rows rather
    // than making a new list.
    if (DnListControl)
        return DnListControl;
    QTreeWidget* list = CreateDnListView(surface_, ListFont());
    MarkControl(list, ctl::DnList);
    list->setAccessibleName(QStringLiteral("Confirmation of DN details:"));
    list->show();
    // Registered in controls_, so Control(ctl::DnList) finds it and later FitTexts passes count it
    // as a neighbour.
    controls_[ctl::DnList] = list;
    DnListControl = list;
    return list;
}
