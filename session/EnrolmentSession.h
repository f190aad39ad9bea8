#pragma once
// The one process-wide record of everything the enrolment steps share.
// Narrow texts are UTF-8 (the service strings, log lines and session texts);
// the window converts at its boundary with QString::fromUtf8/toUtf8.
//
// The window's thread owns it. The key-generation worker reads its inputs and
// writes its outputs; the window writes the inputs before starting the worker
// and reads the outputs only after the worker has ended, so no lock is needed.
#include <optional>
#include <string>

#include "session/SecretText.h"

inline constexpr const char* ProgramVersion = QUILLET_PROGRAM_VERSION;

// Texts of the service's DCApplication record, as last received.
struct DnDetails {
    std::string ApplicationID;
    std::string StatusID;
    std::string AADHAARRESCODE;
    std::string HASHAADHAAR;
    std::string MobileNumber;
    std::string DNPAN;
    std::string COUNTRYCODE;
    std::string HASHEDDNPAN;
    std::string SubscriberID;
    std::string PinCode;
    std::string Country;
    std::string State;
    std::string Locality;
    std::string OrganizationUnit;
    std::string Organization;
    std::string EmailID;
    std::string CommonName;
    std::string TokenType;
    std::string DURATIONOFCERTIFICATE;
    std::string CertificateClassDescription;
    std::string UserTypeDescription;
    std::string CertificateTypeDescription;
    std::string ORGANIZATIONUNITTWO;
    std::string ORGANIZATIONUNITONE;
};

// Subject texts of the certification request, copied from the confirmation rows.
struct CsrFields {
    std::string ApplicationId;
    std::string UserType;
    std::string CertificateClass;
    std::string CertificateValidity;
    std::string TokenType;
    std::string CommonName;
    std::string EmailId;
    std::string Organization;
    std::string OrganizationUnit;
    std::string Locality;
    std::string State;
    std::string Country;
    std::string PostalCode;
    std::string HashedPan;
    std::string CountryCode;
    std::string TelephoneNumber;  // nothing fills it
    std::string HashedAadhaar;
    std::string AadhaarResponseCode;
};

struct EnrolmentSession {
    // login
    std::wstring ApplicationIdInput;
    double ApplicationIdNumber = 0;
    std::string SecureCode;
    int LoginFailureCount = 0;
    bool LoggedIn = false;

    // DN details and confirmation
    ::DnDetails DnDetails;
    std::string AnyItemText;
    std::string CertificateType;
    bool DnAccepted = false;
    bool Finished = false;

    // download
    ::CsrFields CsrFields;
    WideSecretText TokenPassword;  // wiped once the worker has ended
    std::wstring ModulePath;
    std::string SelectedProviderName;
    bool KeyGenerationOk = false;
    bool TokenLoginOk = false;
    bool TokenPinLocked = false;  // the token locked its password; the subscriber has been told
    bool TokenPasswordDeclined = false;  // the subscriber chose not to try the password on the token
    bool KeyPairGenerated = false;
    bool RequestSent = false;  // the download's request went to the authority (its key pair stays)
    std::string CsrText;
    bool DownloadSucceeded = false;
    std::optional<std::string> LastDownloadError = std::string();
    std::string EncryptionKeyText;
    SecretText EncryptionPassword;
    std::string ConfirmationCode;
    double ConfirmationApplicationId = 0;

    // rejection and window state
    int RejectionResult = -1;
    int WaitDialogMode = 1;
    std::wstring AdviceText;
    int ScreenDpi = -1;
    int CtrlKeyDown = 0;
};

// The process-wide instance.
EnrolmentSession& Session();

// Tests start from an empty session.
void ResetSession();
