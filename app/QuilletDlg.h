#pragma once
// The main window: three screens on one surface (login, confirmation of the
// DN details, final screen), its menus, keyboard shortcuts and the exit
// question. The work behind the Login, Yes/No, Refresh, Download and Reject
// clicks and the proxy commands lives in the flow files (LoginFlow.cpp,
// TokenListRefresh.cpp, ProxyCommands.cpp, DownloadFlow.cpp, RejectFlow.cpp),
// which define members of this class.
#include <QDialog>
#include <QFont>
#include <QPointer>
#include <map>
#include <string>

#include "app/ControlIds.h"
#include "app/DnRowValues.h"

class ClickableImage;
class Crefreshdialog;
class QMenuBar;
class QTreeWidget;
class WindowSurface;

class CQuilletiDlg : public QDialog {
    Q_OBJECT
public:
    explicit CQuilletiDlg(QWidget* parent = nullptr);
    ~CQuilletiDlg() override;

    // Every control by its resource number (objectName "ctl<id>", property
    // "controlId"); nullptr for an unknown number. The DN list (1035) is
    // found once it has been created.
    QWidget* Control(int id) const;
    template <typename T>
    T* ControlAs(int id) const { return qobject_cast<T*>(Control(id)); }

    // --- Screens -----------------------------------------------------------
    void ShowLoginScreen();
    // Hides the login controls and shows the step-2 controls; the provider
    // label, list, Refresh, password label and box only when withTokenControls.
    void ShowConfirmationScreen(bool withTokenControls);
    // Success: the DN list and the step-2 controls go, the check mark, the
    // success text, the advice and the final Exit appear.
    void ShowFinalScreen();
    // Definite end of the workflow: sets Finished and disables every step-2
    // control; Download and Reject show their grey pictures.
    void LockWorkflowControls();
    // Puts the advice text into control 1045 (line ends shown as line breaks).
    void ShowAdvice(const std::wstring& text);
    enum class Screen { Login, Confirmation, Final };
    Screen CurrentScreen() const { return screen_; }

    // --- Pictures ----------------------------------------------------------
    // Shows bitmap `bitmapId` in image control `controlId` (step indicators,
    // Download, Reject...).
    void SetImage(int controlId, int bitmapId);
    int ImageOf(int controlId) const;  // 0 when the control is no image
    // Download usable (156, enabled) or not (218, disabled); likewise Reject
    // (157 / 217).
    void SetDownloadUsable(bool usable);
    void SetRejectUsable(bool usable);
    // Reject stays unusable for a combined class whose encryption part is
    // being confirmed.
    bool RejectBlockedByCombo() const;

    // --- DN list -----------------------------------------------------------
    // Creates DnListControl (1035) on first use: report style, two columns
    // that fit the list, header hidden, bold font; later calls return the
    // same list.
    QTreeWidget* EnsureDnListControl();
    QTreeWidget* DnListControl = nullptr;

    // --- The window's own values --------------------------------------------
    DnRows DnRowValues;
    std::string ChosenProviderName;   // as last listed or looked up
    std::wstring ChosenModulePath;
    std::string LoginSecureCode;      // the secure code before it is sent
    QFont BoldFont() const { return boldFont_; }
    QFont ListFont() const;           // the DN list's font (9 pt at 96 DPI or less, else 7)
    int Dpi() const;                  // ScreenDpi as read at start

    // --- Commands (the flow files define these) -----------------------------
    void LoginClicked();              // 1037
    void YesClicked();                // 1009
    void NoClicked();                 // 1013
    void RefreshTokenList();
    void RefreshClicked();            // 1031
    void ProxySettingsCommand();      // menu 32775, F7
    void TestConnectionCommand();     // menu 32776, F8
    void CheckTokensCommand();        // menu 32781 (app/TokenCheckCommand.cpp)
    void DownloadClicked();           // 1010
    void RejectClicked();             // 1011

    // --- Commands of the window itself --------------------------------------
    void AboutCommand();              // menu 32778, F2
    void GoToWebsiteCommand();        // menu 32779, F3
    void MailCommand();               // label 1039
    void ReadMoreCommand();           // label 1046
    // Asks "Do you really want to Exit?"; Yes closes the window.
    void ExitCommand();
    // Closes the window without the question (the update choice at login).
    void EndProgram();

    // The one refresh wait dialog of the window (made on first use, on the
    // GUI thread). Check isVisible() before showing it again.
    Crefreshdialog& RefreshWaitDialog();

    QMenuBar* MenuBar() const { return menuBar_; }
    QWidget* Surface() const;

public slots:
    void reject() override;  // Escape and the Cancel command ask first

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void BuildMenus();
    void BuildControls();
    void ApplyDpiLayout();
    void KeepFinalTextsClearOfMark();
    void ApplyFonts();
    void FitTexts();
    void ApplyColours();
    void CreateRuntimeControls();
    void ConnectCommands();
    bool FilterKey(QObject* watched, QKeyEvent* key);
    void OnRestored();

    WindowSurface* surface_ = nullptr;
    QMenuBar* menuBar_ = nullptr;
    std::map<int, QPointer<QWidget>> controls_;
    QFont boldFont_;
    Crefreshdialog* refreshDialog_ = nullptr;
    Screen screen_ = Screen::Login;
    bool exitConfirmed_ = false;
    // Key events travel up the parent chain; the filter acts on the first
    // receiver only.
    struct KeySeen {
        const QEvent* event = nullptr;
        int type = 0;
        int key = 0;
        quint64 timestamp = 0;
        QPointer<QWidget> receiver;
        bool IsPropagationOf(const KeySeen& next) const;
    };
    KeySeen lastKey_;
};
