// Download (Agree & Download) click: the token branch, whose key pair is made
// on the subscriber's token by a worker thread, and the encryption branch,
// whose PKCS#12 file the service makes and the window saves.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QEventLoop>
#include <QLineEdit>
#include <atomic>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/QuilletDlg.h"
#include "app/Showmsgdlg.h"
#include "app/StillWorkingIndicator.h"
#include "app/WaitTimings.h"
#include "app/WindowSurface.h"
#include "session/EnrolmentSession.h"
#include "session/UiPort.h"
#include "certreq/PfxFile.h"
#include "certreq/SecretEntry.h"
#include "certreq/Validatedownload.h"
#include "log/Log.h"
#include "service/DownloadCalls.h"
#include "token/KeyGeneration.h"
#include "token/PinState.h"
#include "providers/ProviderCatalogue.h"

namespace {

// Shown when a token download fails and nothing else told the subscriber why
// (no reply from the service, or a failure the token code did not report).
constexpr const char* TokenDownloadFailedMessage = "Unable to download the certificate";
// Shown when the confirmation fails without a reason from the service.
constexpr const char* NoConfirmationMessage =
    "The download could not be confirmed. Please try again.";

void ShowWaitDialog(QWidget* parent, int periodMs)
{
    CShowmsgdlg dialog(parent);
    dialog.SetPeriod(periodMs);
    dialog.exec();
}

QString Widen(const std::string& utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Passes every call on and counts the messages shown, so that the window
// knows whether the worker has already told the subscriber something.
class CountingUi final : public UiPort {
public:
    explicit CountingUi(UiPort& inner) : inner_(inner) {}
    void ShowMessage(const std::string& text, MessageIcon icon) override
    {
        ++shown_;
        inner_.ShowMessage(text, icon);
    }
    bool AskYesNo(const std::string& text) override
    {
        ++shown_;
        return inner_.AskYesNo(text);
    }
    std::optional<std::string> AskSaveFileName(const std::string& title, const std::string& name,
                                               const std::string& filter) override
    {
        return inner_.AskSaveFileName(title, name, filter);
    }
    bool OpenUrl(const std::string& url) override { return inner_.OpenUrl(url); }
    int Shown() const { return shown_.load(); }

private:
    UiPort& inner_;
    std::atomic<int> shown_{0};
};

// While installed, clicks, keys and closing do not reach the window (its
// message boxes are other windows and still work), so nothing can start
// while the worker runs; the window stays painted.
class WindowInputBlocker final : public QObject {
public:
    explicit WindowInputBlocker(QWidget* window) : window_(window) { qApp->installEventFilter(this); }
    ~WindowInputBlocker() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Wheel:
        case QEvent::Close: {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && widget->window() == window_) {
                event->ignore();
                return true;
            }
            break;
        }
        default:
            break;
        }
        return false;
    }

private:
    QWidget* window_;
};

constexpr const char* StillDownloadingText = "The certificate is still being downloaded, please wait...";

// Below the Download, Reject and Exit images, across the frame's middle.
QPoint StillDownloadingLineCentre(CQuilletiDlg& window)
{
    const QRect download = window.Control(ctl::Download)->geometry();
    return QPoint(WindowSurface::FrameRect(window.Dpi()).center().x(), download.bottom() + 9);
}

struct WorkerOutcome {
    bool Ok = false;
    std::optional<std::string> Exception;  // what the worker threw
    int MessagesShown = 0;
};

// Runs the key generation on a thread of its own. The window's thread shows
// the wait dialog for its full period and then waits on in an event loop
// until the worker has ended: the window stays painted and the message boxes
// the worker raises (carried to this thread by the UI port) appear, also
// after the wait dialog has closed.
WorkerOutcome RunKeyGenerationWorker(CQuilletiDlg& window, const WideSecretText& password)
{
    WorkerOutcome outcome;
    UiPort& previousUi = Ui();
    CountingUi counting(previousUi);
    SetUi(&counting);

    QEventLoop loop;
    std::atomic<bool> done{false};
    // The worker reads the caller's password where it lies (the caller waits
    // for the worker below): no copy of it is made for the thread.
    std::thread worker([&outcome, &done, &loop, &password] {
        try {
            SlotList slotList;
            outcome.Ok = RunKeyGeneration(slotList, password);
        } catch (const std::exception& e) {
            outcome.Exception = e.what();
        } catch (...) {
            outcome.Exception = "unknown exception";
        }
        done.store(true);
        // Queued: the loop lives on the window's thread. If the window is
        // not waiting yet, it sees `done` and never enters the loop.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });

    ShowWaitDialog(&window, waits::TokenDownloadMs);
    if (!done.load()) {
        // The window ignores input until the worker ends; say so, so that it
        // does not look usable.
        WindowInputBlocker blocker(&window);
        StillWorkingIndicator busy(&window, window.Surface(), StillDownloadingLineCentre(window),
                                   QString::fromUtf8(StillDownloadingText));
        loop.exec();
    }
    worker.join();

    SetUi(&previousUi);
    outcome.MessagesShown = counting.Shown();
    return outcome;
}

// Copies the confirmation rows into the subject of the request. The
// Aadhaar values go only when the rows carry a hashed Aadhaar; nothing fills
// the telephone number.
void CopyRowsToCsrFields(const DnRows& rows, CsrFields& f)
{
    CsrFields copied = rows;
    copied.TelephoneNumber = f.TelephoneNumber;
    if (rows.HashedAadhaar.empty()) {
        copied.HashedAadhaar = f.HashedAadhaar;
        copied.AadhaarResponseCode = f.AadhaarResponseCode;
    }
    f = std::move(copied);
}

void DownloadTokenCertificate(CQuilletiDlg& w)
{
    EnrolmentSession& s = Session();
    if (s.DnDetails.StatusID.find("15") != std::string::npos) {
        LogInfo("Certificate already downloaded.");
        Ui().ShowMessage("Certificate already downloaded.", MessageIcon::Error);
        return;
    }

    s.TokenPassword = WideSecretFromEdit(*w.ControlAs<QLineEdit>(ctl::TokenPasswordBox));
    if (s.TokenPassword.empty()) {
        Ui().ShowMessage("Required Columns cannot be empty", MessageIcon::None);
        return;
    }

    // The first listed provider, in key order, whose name contains the
    // selected item's text.
    auto* list = w.ControlAs<QComboBox>(ctl::ProviderList);
    w.ChosenModulePath.clear();
    for (const auto& [name, modulePath] : TokenListingMap) {
        w.ChosenProviderName = QString::fromStdWString(name).toStdString();
        if (list->currentIndex() < 0) {
            Ui().ShowMessage("Please select token name", MessageIcon::None);
            return;
        }
        if (w.ChosenProviderName.find(list->currentText().toStdString()) != std::string::npos) {
            w.ChosenModulePath = modulePath;
            s.ModulePath = modulePath;
            break;
        }
    }
    if (w.ChosenModulePath.empty()) {
        Ui().ShowMessage("Please select token name.", MessageIcon::None);
        return;
    }
    s.SelectedProviderName = w.ChosenProviderName;

    // Taken for the token: the box lets go of it.
    ClearSecretEdit(*w.ControlAs<QLineEdit>(ctl::TokenPasswordBox));
    s.TokenLoginOk = true;
    const WorkerOutcome outcome = RunKeyGenerationWorker(w, s.TokenPassword);
    // The token has seen the password; another attempt reads the box again.
    s.TokenPassword.clear();
    if (outcome.Exception)
        throw std::runtime_error(*outcome.Exception);
    s.KeyGenerationOk = outcome.Ok;

    if (s.KeyGenerationOk) {
        s.AdviceText += Widen(w.ChosenProviderName).toStdWString();
        w.ShowAdvice(s.AdviceText);
        w.ShowFinalScreen();
        return;
    }
    const std::string& abort = KeyGenerationAbortMessage();
    if (!s.RequestSent) {
        // Nothing reached the authority and no key of this attempt is left:
        // the screen stays usable, so that the subscriber can do what the
        // message says (another password, the token connected, the list
        // refreshed) and try again. (A locked password has been reported.)
        // A password the subscriber chose not to try was not wrong.
        if (!s.TokenLoginOk && !s.TokenPinLocked && s.TokenPasswordDeclined)
            Ui().ShowMessage(TokenPasswordNotTriedMessage, MessageIcon::None);
        else if (!s.TokenLoginOk && !s.TokenPinLocked)
            Ui().ShowMessage("Please Enter Valid Token Password.", MessageIcon::Error);
        else if (!abort.empty())
            Ui().ShowMessage(abort, MessageIcon::Error);
        else if (outcome.MessagesShown == 0)
            Ui().ShowMessage(TokenDownloadFailedMessage, MessageIcon::Error);
        return;
    }
    // The request reached the authority: a certificate may exist for the key
    // now on the token, so this application's workflow ends here. The
    // service's reason when it refused the certificate, or the token code's
    // own report, or a plain failure message; each says the key stays.
    w.LockWorkflowControls();
    const std::string keyKept = std::string("\n\n") + KeyKeptAfterRequestNote;
    if (!abort.empty())
        Ui().ShowMessage(abort, MessageIcon::Error);
    else if (!s.DownloadSucceeded && s.LastDownloadError && !s.LastDownloadError->empty())
        Ui().ShowMessage(*s.LastDownloadError + keyKept, MessageIcon::None);
    else if (outcome.MessagesShown == 0)
        Ui().ShowMessage(TokenDownloadFailedMessage + keyKept, MessageIcon::Error);
}

void DownloadEncryptionCertificate(CQuilletiDlg& w)
{
    EnrolmentSession& s = Session();
    if (!Validatedownload::Ask(&w))
        return;

    // A fixed pause before the download; nothing runs meanwhile.
    ShowWaitDialog(&w, waits::EncryptionDownloadMs);

    const std::optional<std::string> certificate = CallDownloadCertificate();
    LogInfo("Webservice call ended");
    if (!certificate || s.EncryptionKeyText.empty()) {
        if (s.LastDownloadError) {
            Ui().ShowMessage("Unable to download the encryption certificate :Error code(Tv_enc_001)",
                             MessageIcon::Error);
        } else {
            LogInfo("Unable to download the certificate");
            Ui().ShowMessage("Unable to download the certificate", MessageIcon::Error);
        }
        w.LockWorkflowControls();
        return;
    }

    // The download is confirmed only for a file that is really on disk:
    // otherwise the service would count a certificate as delivered that the
    // subscriber never got. The certificate exists only in memory now, so a
    // place that cannot be written is reported and the save dialog offered
    // again until the file is saved or the subscriber cancels.
    std::optional<std::string> path;
    for (;;) {
        path = Ui().AskSaveFileName("Save As", "", "Personal Information Exchange (*.pfx);;All Files (*)");
        if (!path || path->empty()) {
            Ui().ShowMessage("Failed to save the certificate", MessageIcon::Error);
            return;
        }
        const PfxSaveResult saved = SavePfxFile(*path);
        if (saved.Saved)
            break;
        Ui().ShowMessage("Failed to save the certificate: " + saved.Error, MessageIcon::Error);
    }

    const std::string result = CallDownloadConfirmation();
    if (result.find("Success") != std::string::npos) {
        s.AdviceText += Widen(*path).toStdWString();
        w.ShowAdvice(s.AdviceText);
        w.ShowFinalScreen();
        return;
    }
    LogInfoText(result);
    Ui().ShowMessage(result.empty() ? NoConfirmationMessage : result, MessageIcon::Error);
}

}  // namespace

void CQuilletiDlg::DownloadClicked()
{
    EnrolmentSession& s = Session();
    s.LoggedIn = false;
    s.WaitDialogMode = 0;

    if (!ControlAs<QCheckBox>(ctl::TermsCheck)->isChecked()) {
        Ui().ShowMessage("Please click Check box for Agree and Download", MessageIcon::None);
        return;
    }
    CopyRowsToCsrFields(DnRowValues, s.CsrFields);

    // Nothing may escape into the event loop: a failure is shown, not a crash.
    try {
        if (s.CertificateType.find("Encryption") != std::string::npos)
            DownloadEncryptionCertificate(*this);
        else
            DownloadTokenCertificate(*this);
    } catch (const std::exception& e) {
        LogInfoText(std::string("Download failed. Error code : Tv_cer_001 : ") + e.what() + " ");
        Ui().ShowMessage("Download failed. Error code : Tv_cer_001:", MessageIcon::Error);
    }
}
