/*
 * Sends the certificate download, confirmation and rejection calls through the shared service
 * proxy, copying session values into locals whose addresses the gSOAP request holds, so each local
 * must live until the proxy call returns. CallDownloadCertificate first runs PrepareConfirmation,
 * which stores the number and code that a later CallDownloadConfirmation sends. It then reads the
 * reply's status, error and return value back into the session. The CSR and encryption password
 * are cleared on the exits that end the attempt, but kept after a reported success with an empty
 * certificate so the same request can be sent again.
 */
#include "service/DownloadCalls.h"

#include <exception>

#include "session/EnrolmentSession.h"
#include "certreq/DynamicPassword.h"
#include "log/Log.h"
#include "service/CertificateBytes.h"
#include "service/HostDetails.h"
#include "service/LoginCalls.h"
#include "service/DnRemarksList.h"
#include "service/RemarksArray.h"
#include "service/ReturnStatus.h"
#include "service/ServiceProxy.h"
#include "base/Utf8Text.h"

namespace {

std::string ErrorMessageOf(const ns4__WebServiceReturn* result)
{
    // Gives empty text both for a missing reply and for a reply without a message, so callers need
    // no null checks.
    return result && result->ErrorMessage ? *result->ErrorMessage : std::string();
}

// The values that the next DownloadConfirmation sends: the DN details'
// application ID as a number, and a secure code made from its text.
bool PrepareConfirmation(EnrolmentSession& session)
{
    const std::string& idText = session.DnDetails.ApplicationID;
    // On a parse failure ConfirmationApplicationId keeps its earlier value and no code is made.
    try {
        session.ConfirmationApplicationId = ParseApplicationIdNumber(idText);
    } catch (const std::exception&) {
        return false;
    }
    std::wstring idWide;
    // Each byte is widened on its own, so a non-ASCII UTF-8 character becomes several wide
    // characters and the length counts bytes.
    for (unsigned char c : idText)
        idWide.push_back(static_cast<wchar_t>(c));
    DynamicPassword& generator = ConfirmationCodeGenerator();
    const std::wstring positions = generator.MakePositions(idWide.size());
    const std::wstring filler = generator.MakeFiller(idWide);
    // An ID too long to encode gets no code rather than one without positions.
    session.ConfirmationCode =
        positions.size() == idWide.size() ? generator.Combine(filler, positions, idWide) : std::string();
    return true;
}

}  // namespace

std::optional<std::string> CallDownloadCertificate()
{
    LogInfo("Calling webservice for Certificate generation");
    EnrolmentSession& session = Session();
    // Captures the session by reference; it is called on the exits that end an attempt so the
    // secrets do not outlive it.
    const auto clearRequestSecrets = [&session] {
        session.EncryptionPassword.clear();
        session.CsrText.clear();
    };

    // An empty remark with rejected flag 1 is the download form of the list; CallSubscriberReject
    // sends flag 0 with the subscriber's remark.
    std::vector<DnRemark> remarks = BuildDnRemarksList(std::string(), 1);
    std::string ipAddress = GetLocalIpAddress();
    std::string hostDetails = GetHostOsDescription();

    // This is checked before anything is sent, so a DN ID that is not a number never reaches the
    // service.
    if (!PrepareConfirmation(session)) {
        LogError("Certificate download stopped: the application ID of the DN details is not a number");
        session.DownloadSucceeded = false;
        session.LastDownloadError = "The application ID of the DN details is not a number.";
        clearRequestSecrets();
        return std::nullopt;
    }

    TavrinServiceProxy& proxy = TheServiceProxy();
    std::string securePwd = session.SecureCode;
    // This is the ID number stored at login, whereas the confirmation sends the number parsed from
    // the DN details.
    double applicationId = session.ApplicationIdNumber;
    std::string csr = session.CsrText;
    std::string cmcRequest;  // sent present and empty
    SecretStdString encryptionPwd(session.EncryptionPassword.view());
    std::string provider = session.SelectedProviderName;
    std::string uploadCertificate;  // sent present and empty
    // Points into remarks, which lives until the end of this function and so past the call.
    RemarksArray remarksArray(proxy.soap, remarks);

    _ns1__DownloadCertificate request;
    request.soap_default(proxy.soap);
    request.TavrinSecurePwd = &securePwd;
    request.ApplicationID = &applicationId;
    request.strPKS10 = &csr;
    request.objDNINFOREMARKS = remarksArray.get();
    request.CMCRequest = &cmcRequest;
    request.EncryptionPWD = encryptionPwd.get();
    request.CSPSelected = &provider;
    request.Uploadcertificate = &uploadCertificate;
    request.strIPAddress = &ipAddress;
    request.strHostdetails = &hostDetails;
    _ns1__DownloadCertificateResponse reply;
    const int status = proxy.DownloadCertificate(nullptr, nullptr, &request, reply);

    // A transport error and a reply without a result both end here; only the transport error is
    // logged, and neither case touches DownloadSucceeded.
    const ns4__WebServiceReturn* result = status == SOAP_OK ? reply.DownloadCertificateResult : nullptr;
    if (!result) {
        if (status != SOAP_OK)
            LogErrorText("Certificate download call failed (transport status " + std::to_string(status) + ")");
        clearRequestSecrets();
        return std::nullopt;
    }

    // Recorded before the status is tested, so a successful reply that carries a message still
    // leaves that message in LastDownloadError.
    if (result->ErrorMessage)
        session.LastDownloadError = *result->ErrorMessage;
    else
        session.LastDownloadError.reset();
    // Computed now but applied only after a success: such a reply returns nothing and leaves
    // DownloadSucceeded as it was.
    const bool updateFlagNotSet = result->ErrorMessage &&
        result->ErrorMessage->find("UpdateDB flag is not set or Serial Number is null") != std::string::npos;

    switch (TestReturnStatus(result->ReturnStatus)) {
    case CallStatus::Success:
        break;
    case CallStatus::Failure:
        session.DownloadSucceeded = false;
        LogInfoText("Certificate Download error : " + ErrorMessageOf(result));
        clearRequestSecrets();
        return std::nullopt;
    case CallStatus::Undecided:
        clearRequestSecrets();
        return std::nullopt;
    }

    if (updateFlagNotSet) {
        clearRequestSecrets();
        return std::nullopt;
    }
    const xsd__anyType* value = result->WebServiceReturnValue;
    if (const auto* text = dynamic_cast<const xsd__string*>(value)) {
        session.DownloadSucceeded = true;
        if (text->__item.empty())
            return std::nullopt;  // the request and password are kept for another try
        LogInfo("Certificate  dowloaded successfully!!!");
        clearRequestSecrets();
        return text->__item;
    }
    if (const auto* bytes = dynamic_cast<const xsd__base64Binary*>(value)) {
        session.DownloadSucceeded = true;
        // As with empty text, an empty block counts as success and keeps the request and password
        // for another try.
        if (!bytes->__ptr || bytes->__size <= 0)
            return std::nullopt;
        clearRequestSecrets();
        return CertificateTextFromBytes(bytes->__ptr, static_cast<std::size_t>(bytes->__size));
    }
    // Absent, or not a certificate at all.
    clearRequestSecrets();
    return std::nullopt;
}

std::string CallDownloadConfirmation()
{
    LogInfo("Calling webservice for download confirmation");
    EnrolmentSession& session = Session();
    TavrinServiceProxy& proxy = TheServiceProxy();
    std::string code = session.ConfirmationCode;
    double applicationId = session.ConfirmationApplicationId;
    _ns1__DownloadConfirmation request;
    request.soap_default(proxy.soap);
    request.TavrinSecurePassword = &code;
    request.ApplicationID = &applicationId;
    _ns1__DownloadConfirmationResponse reply;
    const int status = proxy.DownloadConfirmation(nullptr, nullptr, &request, reply);

    const ns4__WebServiceReturn* result = status == SOAP_OK ? reply.DownloadConfirmationResult : nullptr;
    if (result && TestReturnStatus(result->ReturnStatus) == CallStatus::Success) {
        LogInfo("Certificate repaired successfully!!!");
        return *result->ReturnStatus;
    }
    // Any other outcome, including a transport error, yields the error message, which is empty
    // when there is none.
    std::string message = ErrorMessageOf(result);
    LogInfoText("Certificate repairing failed - " + message);
    return message;
}

std::string CallSubscriberReject(const std::wstring& remark)
{
    EnrolmentSession& session = Session();
    // The typed remark is converted to UTF-8 and sent with rejected flag 0 on each field record.
    std::vector<DnRemark> remarks = BuildDnRemarksList(WideToUtf8(remark), 0);
    TavrinServiceProxy& proxy = TheServiceProxy();
    double applicationId = session.ApplicationIdNumber;
    std::string securePwd = session.SecureCode;
    RemarksArray remarksArray(proxy.soap, remarks);
    _ns1__SubscriberReject request;
    request.soap_default(proxy.soap);
    request.ApplicationID = &applicationId;
    request.objDNINFOREMARKS = remarksArray.get();
    request.TavrinSecurePwd = &securePwd;
    _ns1__SubscriberRejectResponse reply;
    if (proxy.SubscriberReject(nullptr, nullptr, &request, reply) != SOAP_OK)
        return {};
    const ns4__WebServiceReturn* result = reply.SubscriberRejectResult;
    switch (TestReturnStatus(result ? result->ReturnStatus : nullptr)) {
    case CallStatus::Success:
        return "Success";
    case CallStatus::Failure:
        return ErrorMessageOf(result);
    case CallStatus::Undecided:
        break;
    }
    return {};
}
