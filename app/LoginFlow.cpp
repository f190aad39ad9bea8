// Login click and the Yes/No confirmation radios.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTreeWidget>

#include <algorithm>
#include <exception>

#include "app/QuilletDlg.h"
#include "app/Showmsgdlg.h"
#include "app/WaitTimings.h"
#include "session/EnrolmentSession.h"
#include "session/UiPort.h"
#include "certreq/DynamicPassword.h"
#include "certreq/SecretEntry.h"
#include "dialogs/Captchdlg.h"
#include "dialogs/VersionCheck.h"
#include "log/Log.h"
#include "platform/NetworkState.h"
#include "service/LoginCalls.h"
#include "service/ServerProfile.h"

namespace {

constexpr const char* kRequired = "Required columns cannot be empty";
constexpr const char* kInvalidCredentials = "Credentials are not valid,Please enter valid id and password.";
constexpr const char* kUpdatePrompt = "Please download the latest version of Quillet. Do you want to proceed ?";
constexpr const char* kNoConnection = "Please check your internet connection or add proxy setting if applicable.";
// The version server gave no reply: what the subscriber is told before the
// connection message, so that it is not taken for a refused version.
constexpr const char* kVersionUnchecked =
    "The version of Quillet could not be checked: the version server did not answer.\n"
    "Please check your internet connection or add proxy setting if applicable.";
constexpr const char* kLoginFailed = "Login failed Error Code (Tv_Login_001):";
constexpr const char* kSslServer = "Not supported for SSL Server certificates";

// The secure code places each character of the ID at a one-digit position,
// so the service cannot be sent a longer ID.
const std::string kIdTooLong = "This Application ID is too long to be sent securely (at most " +
                               std::to_string(DynamicPassword::MaxPositionDigit) +
                               " digits). Please contact Tavrin support.";

// The service answered neither with the details nor with a reason.
constexpr const char* kNoDetails = "Unable to fetch the application details. Please try again.";

bool Contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

bool IsApplicationIdFormat(const std::string& id)
{
    return id.size() >= 5 && id.size() <= 10 &&
           std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

QString Wide(const std::string& narrow)
{
    return QString::fromUtf8(narrow.data(), static_cast<qsizetype>(narrow.size()));
}

// "User Type" and "Certificate Type" rows are always shown (validity too: its
// suffix makes it non-empty); the others only with a value.
struct Row {
    const char* label;
    std::string value;
    bool always;
};

std::string TokenTypeText(const std::string& code)
{
    if (code == "S")
        return "SOFT Token";
    if (code == "U")
        return "USB Token";
    return code;
}

bool IsSoftTokenOnlyClass(const std::string& certificateClass)
{
    for (const char* c : {"Class 2 Doc Signer", "Class 3 Doc Signer", "Class 1 Silver Individual",
                          "Class 1 Silver Organization"}) {
        if (certificateClass == c)
            return true;
    }
    return false;
}

void BuildConfirmationView(CQuilletiDlg& window)
{
    EnrolmentSession& session = Session();
    const ::DnDetails& dn = session.DnDetails;
    session.CertificateType = dn.CertificateTypeDescription;

    DnRows& v = window.DnRowValues;
    v.ApplicationId = dn.ApplicationID;
    v.SubscriberId = dn.SubscriberID;
    v.HashedPan = dn.HASHEDDNPAN;
    v.CountryCode = dn.COUNTRYCODE;
    v.HashedAadhaar = dn.HASHAADHAAR;
    if (!dn.AADHAARRESCODE.empty())
        v.AadhaarResponseCode = dn.AADHAARRESCODE;
    v.UserType = dn.UserTypeDescription;
    v.CertificateClass = dn.CertificateClassDescription;
    v.CertificateValidity = dn.DURATIONOFCERTIFICATE + (dn.DURATIONOFCERTIFICATE == "1" ? " year" : " years");
    v.TokenType = TokenTypeText(dn.TokenType);
    v.CommonName = dn.CommonName;
    v.EmailId = dn.EmailID;
    v.Organization = dn.Organization;
    v.OrganizationUnit = dn.OrganizationUnit;
    v.Locality = dn.Locality;
    v.State = dn.State;
    v.Country = dn.Country;
    v.PostalCode = dn.PinCode;
    v.Pan = dn.DNPAN;
    v.MobileNumber = dn.MobileNumber;
    v.AadhaarDisplay = session.AnyItemText;

    const Row rows[] = {
        {"User Type", v.UserType, true},
        {"Certificate Class", v.CertificateClass, false},
        {"Certificate Validity", v.CertificateValidity, true},
        {"Token Type", v.TokenType, false},
        {"Common Name[CN](Name as in the Application Form)", v.CommonName, false},
        {"Email ID", v.EmailId, false},
        {"Organization Name [O] \n ('Personal' if not specified in the application)", v.Organization, false},
        {"Organization Unit [OU]", v.OrganizationUnit, false},
        {"Locality [L]", v.Locality, false},
        {"State or Provinence [S]", v.State, false},
        {"Country [C]", v.Country, false},
        {"Postal Code", v.PostalCode, false},
        {"Certificate Type", session.CertificateType, true},
        {"Pan Number", v.Pan, false},
        {"Mobile Number", v.MobileNumber, false},
        {"Aadhaar Number", v.AadhaarDisplay, false},
    };

    // A later login builds the view again: it shows the current rows only.
    QTreeWidget* list = window.DnListControl;
    list->clear();
    for (const Row& row : rows) {
        if (row.always || !row.value.empty())
            list->addTopLevelItem(new QTreeWidgetItem({QString::fromUtf8(row.label), Wide(row.value)}));
    }

    // The token-type radios only display the token type.
    auto* soft = window.ControlAs<QRadioButton>(ctl::SoftTokenRadio);
    auto* usb = window.ControlAs<QRadioButton>(ctl::UsbTokenRadio);
    if (v.TokenType == "USB Token") {
        soft->setEnabled(false);
    } else if (v.TokenType == "SOFT Token") {
        if (IsSoftTokenOnlyClass(v.CertificateClass)) {
            usb->setEnabled(true);
            usb->setChecked(true);
            soft->setEnabled(false);
        } else {
            usb->setEnabled(false);
            usb->setChecked(false);
            soft->setChecked(true);
        }
    }
    LogInfo("End");
}

void ShowConfirmationView(CQuilletiDlg& window)
{
    EnrolmentSession& session = Session();
    if (Contains(session.CertificateType, "ssl server")) {
        Ui().ShowMessage(kSslServer, MessageIcon::Error);
        window.DnListControl->show();
        return;
    }
    const bool signing = !Contains(session.CertificateType, "Encryption");
    window.ShowConfirmationScreen(signing);
    if (signing)
        window.RefreshTokenList();

    window.ControlAs<QCheckBox>(ctl::TermsCheck)->setChecked(true);
    window.ControlAs<QRadioButton>(ctl::YesRadio)->setChecked(true);
    window.ControlAs<QRadioButton>(ctl::UsbTokenRadio)->setChecked(true);
    session.DnAccepted = true;
}

}  // namespace

void CQuilletiDlg::LoginClicked()
{
    EnrolmentSession& session = Session();
    try {
        // 1-2: the two boxes; the challenge code is a secret and never logged.
        const QString idText = ControlAs<QLineEdit>(ctl::ApplicationIdBox)->text();
        session.ApplicationIdInput = idText.toStdWString();
        const std::string typedId = idText.toUtf8().toStdString();
        // The code goes from the box into a wiping owner, with no copy between.
        QLineEdit& challengeBox = *ControlAs<QLineEdit>(ctl::ChallengeCodeBox);
        const SecretText challengeCode = Utf8SecretFromEdit(challengeBox);
        LogInfoText("Application ID : " + typedId);

        if (typedId.empty() || challengeCode.empty()) {
            Ui().ShowMessage(kRequired, MessageIcon::Error);
            return;
        }

        // 4-5: the first character picks the server; the rest must be 5 to 10
        // digits, and at most 9 fit the secure code.
        const std::string applicationId = SplitServerPrefix(typedId);
        if (!IsApplicationIdFormat(applicationId)) {
            Ui().ShowMessage(kInvalidCredentials, MessageIcon::Error);
            return;
        }
        if (applicationId.size() > static_cast<size_t>(DynamicPassword::MaxPositionDigit)) {
            LogInfo("Application ID too long for a secure code");
            Ui().ShowMessage(kIdTooLong, MessageIcon::Error);
            return;
        }

        // 6: is this version still accepted? A check without a usable reply
        // (none at all, a server error, a proxy's refusal, a reply cut short)
        // says nothing about the version: the subscriber is asked to check the
        // connection instead of being sent to an update.
        const VersionCheckOutcome version = CheckVersionOutcome();
        if (version == VersionCheckOutcome::NoReply) {
            Ui().ShowMessage(kVersionUnchecked, MessageIcon::None);
            return;
        }
        if (version == VersionCheckOutcome::NotListed) {
            const int state = QueryInternetState();
            if (state == InternetConnected || state == InternetLocalOnly) {
                if (Ui().AskYesNo(kUpdatePrompt))
                    Ui().OpenUrl(TheServerProfile().UpdateUrl);
                EndProgram();
            } else {
                Ui().ShowMessage(kNoConnection, MessageIcon::None);
            }
            return;
        }

        // 7-9: log in with a fresh secure code.
        LoginSecureCode = LoginCodeGenerator().Generate(QString::fromStdString(applicationId).toStdWString());
        if (LoginSecureCode.empty()) {
            Ui().ShowMessage(kIdTooLong, MessageIcon::Error);
            return;
        }
        const std::string login =
            CallValidateLogin(applicationId, challengeCode.view(), std::string(), LoginSecureCode);
        // Sent: the box lets go of it (a new attempt asks for it again).
        ClearSecretEdit(challengeBox);
        if (!Contains(login, "Success")) {
            if (login.empty()) {
                Ui().ShowMessage(kInvalidCredentials, MessageIcon::Error);
                return;
            }
            ++session.LoginFailureCount;
            Ui().ShowMessage(login, MessageIcon::Error);
            if (session.LoginFailureCount >= 3) {
                Ccaptchdlg captcha(this);
                captcha.exec();
                session.LoginFailureCount = 0;  // whatever the captcha's outcome
            }
            return;
        }

        // 10-12: the DN details, then the short wait.
        session.LoggedIn = true;
        const std::string details = CallFetchDNDetails(ParseApplicationIdNumber(applicationId), LoginSecureCode);
        session.WaitDialogMode = 1;
        {
            CShowmsgdlg pause(this);
            pause.SetPeriod(waits::LoginMs);
            pause.exec();
        }
        if (!Contains(details, "Success")) {
            Ui().ShowMessage(details.empty() ? kNoDetails : details, MessageIcon::Error);
            return;
        }

        // 13-14: the confirmation view.
        EnsureDnListControl();
        LogInfo("Created listcontrol....");
        BuildConfirmationView(*this);
        LogInfo("Loaded items in listcontrol successfully ....");
        ShowConfirmationView(*this);
        SetImage(ctl::Step1Image, bmp::Step1Done);
        SetImage(ctl::Step2Image, bmp::Step2Current);
        LogInfo("Called ChangeButtonImage Function");

        // 15: the application ID without its server marker.
        ControlAs<QLabel>(ctl::ApplicationIdCaption)->setText(QStringLiteral(" Application ID: "));
        std::wstring& shown = session.ApplicationIdInput;
        if (!shown.empty() && (shown.front() == L'#' || shown.front() == L'$')) {
            const wchar_t marker = shown.front();  // a copy: erasing moves the first character
            std::erase(shown, marker);
        }
        ControlAs<QLabel>(ctl::ApplicationIdDisplay)->setText(QString::fromStdWString(shown));
    } catch (const std::exception& e) {
        LogInfoText(std::string("Login failed : ") + e.what());
        Ui().ShowMessage(kLoginFailed, MessageIcon::Error);
    }
}

// The two confirmation radios form one group for the subscriber: a click
// checks the one clicked (also when it was checked already) and clears the other.
void CQuilletiDlg::YesClicked()
{
    ControlAs<QRadioButton>(ctl::YesRadio)->setChecked(true);
    ControlAs<QRadioButton>(ctl::NoRadio)->setChecked(false);
    ControlAs<QCheckBox>(ctl::TermsCheck)->setChecked(true);
    Session().DnAccepted = true;
    SetDownloadUsable(true);
    SetRejectUsable(false);
}

void CQuilletiDlg::NoClicked()
{
    ControlAs<QRadioButton>(ctl::NoRadio)->setChecked(true);
    ControlAs<QRadioButton>(ctl::YesRadio)->setChecked(false);
    ControlAs<QCheckBox>(ctl::TermsCheck)->setChecked(false);
    Session().DnAccepted = false;
    SetDownloadUsable(false);
    SetRejectUsable(!RejectBlockedByCombo());
}
