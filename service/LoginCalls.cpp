/*
 * Performs the login and DN-details calls through the shared service proxy, copying arguments into
 * locals whose addresses go into the gSOAP request. CallValidateLogin stores the parsed ID number
 * and secure code in the session, where the later download and reject calls read them.
 * CallFetchDNDetails copies a successful reply field by field into the session's DnDetails through
 * FillDnDetails, leaving fields the reply omits as they were.
 */
#include "service/LoginCalls.h"

#include <exception>

#include "session/EnrolmentSession.h"
#include "log/Log.h"
#include "service/ReturnStatus.h"
#include "service/ServiceProxy.h"
#include "service/ReplyXml.h"

std::string CallValidateLogin(const std::string& applicationId, std::string_view challengeCode,
                              const std::string& dateOfBirth, const std::string& secureCode)
{
    LogInfo("loging started : ");

    // Throws to the caller for an ID that is not a number: nothing stored or sent.
    const double number = ParseApplicationIdNumber(applicationId);
    // These are stored before the call, so the session keeps these values even when the login then
    // fails.
    EnrolmentSession& session = Session();
    session.ApplicationIdNumber = number;
    session.SecureCode = secureCode;

    // Only this block is guarded: any exception from the proxy or the reply handling becomes an
    // empty result.
    try {
        TavrinServiceProxy& proxy = TheServiceProxy();
        std::string userId = applicationId;
        SecretStdString password(challengeCode);
        std::string dob = dateOfBirth;
        std::string code = secureCode;
        _ns1__ValidateLogin request;
        request.soap_default(proxy.soap);
        request.strUserID = &userId;
        request.strPassword = password.get();
        request.strDOB = &dob;
        request.TavrinSecurePassword = &code;
        _ns1__ValidateLoginResponse reply;
        // A transport failure returns empty text, which callers cannot tell apart from an
        // undecided reply.
        if (proxy.ValidateLogin(nullptr, nullptr, &request, reply) != SOAP_OK)
            return {};

        const ns4__WebServiceReturn* result = reply.ValidateLoginResult;
        switch (TestReturnStatus(result ? result->ReturnStatus : nullptr)) {
        case CallStatus::Success:
            LogInfo("Login Success : ");
            return "Success";
        case CallStatus::Failure:
            LogInfo("Login Failure : ");
            return result->ErrorMessage ? *result->ErrorMessage : std::string();
        case CallStatus::Undecided:
            break;
        }
        return {};
    } catch (...) {
        LogInfo("gSoap failed : ");
        return {};
    }
}

namespace {

// An absent element (a null pointer) leaves the member unchanged rather than clearing it.
void CopyIfPresent(std::string& member, const std::string* element)
{
    if (element)
        member = *element;
}

// The text content of an unknown element, as received: up to the end tag of
// the element's own name, whatever prefix the service gave it.
std::string TextOfUnknownElement(const char* element)
{
    const ReplyXml xml = ReadReplyXml(element);
    return xml.Text ? std::string(*xml.Text) : std::string();
}

void FillDnDetails(const ns4__DCApplication& application)
{
    EnrolmentSession& session = Session();
    DnDetails& dn = session.DnDetails;
    // Only the fields named here are copied; every other DnDetails member keeps its earlier value.
    CopyIfPresent(dn.ApplicationID, application.ApplicationID);
    CopyIfPresent(dn.StatusID, application.StatusID);
    CopyIfPresent(dn.Country, application.Country);
    CopyIfPresent(dn.EmailID, application.EmailID);
    CopyIfPresent(dn.CommonName, application.CommonName);
    CopyIfPresent(dn.Locality, application.Locality);
    CopyIfPresent(dn.Organization, application.Organization);
    CopyIfPresent(dn.OrganizationUnit, application.OrganizationUnit);
    CopyIfPresent(dn.ORGANIZATIONUNITONE, application.ORGANIZATIONUNITONE);
    CopyIfPresent(dn.ORGANIZATIONUNITTWO, application.ORGANIZATIONUNITTWO);
    CopyIfPresent(dn.SubscriberID, application.SubscriberID);
    CopyIfPresent(dn.UserTypeDescription, application.UserTypeDescription);
    CopyIfPresent(dn.TokenType, application.TokenType);
    CopyIfPresent(dn.CertificateClassDescription, application.CertificateClassDescription);
    CopyIfPresent(dn.DURATIONOFCERTIFICATE, application.DURATIONOFCERTIFICATE);
    CopyIfPresent(dn.State, application.State);
    CopyIfPresent(dn.PinCode, application.PinCode);
    CopyIfPresent(dn.CertificateTypeDescription, application.CertificateTypeDescription);
    CopyIfPresent(dn.HASHEDDNPAN, application.HASHEDDNPAN);
    CopyIfPresent(dn.COUNTRYCODE, application.COUNTRYCODE);
    CopyIfPresent(dn.DNPAN, application.DNPAN);
    CopyIfPresent(dn.MobileNumber, application.MobileNumber);

    // AnyItemText is replaced only when the reply carries an unrecognised element; otherwise its
    // earlier value survives.
    if (application.__UnrecognisedElementText)
        session.AnyItemText = TextOfUnknownElement(application.__UnrecognisedElementText);

    // The Aadhaar response code only travels with the Aadhaar hash.
    if (application.HASHAADHAAR) {
        dn.HASHAADHAAR = *application.HASHAADHAAR;
        // With the hash present, a missing code clears AADHAARRESCODE; without the hash, both keep
        // their earlier values.
        dn.AADHAARRESCODE = application.AADHAARRESCODE ? *application.AADHAARRESCODE : std::string();
    }
}

}  // namespace

std::string CallFetchDNDetails(double applicationId, const std::string& secureCode)
{
    LogInfo("Fetching DN Details started....");
    try {
        TavrinServiceProxy& proxy = TheServiceProxy();
        double number = applicationId;
        std::string code = secureCode;
        _ns1__FetchDNDetails request;
        request.soap_default(proxy.soap);
        request.ApplicationID = &number;
        request.TavrinSecurePassword = &code;
        _ns1__FetchDNDetailsResponse reply;
        if (proxy.FetchDNDetails(nullptr, nullptr, &request, reply) != SOAP_OK)
            return {};

        const ns4__WebServiceReturn* result = reply.FetchDNDetailsResult;
        switch (TestReturnStatus(result ? result->ReturnStatus : nullptr)) {
        case CallStatus::Failure: {
            // The message is empty when the refusal carries none, and it is appended to the log
            // line with no separator.
            const std::string message = result->ErrorMessage ? *result->ErrorMessage : std::string();
            LogInfoText("Error in fetching details" + message);
            return message;
        }
        case CallStatus::Undecided:
            return {};
        case CallStatus::Success:
            break;
        }

        LogInfo("Fetching details successfully .....");
        // A success whose return value is not an application record returns empty text and leaves
        // DnDetails untouched.
        const auto* application = dynamic_cast<const ns4__DCApplication*>(result->WebServiceReturnValue);
        if (!application)
            return {};
        // Besides DnDetails, this may also overwrite the session's AnyItemText.
        FillDnDetails(*application);
        return "Success";
    } catch (const std::exception& error) {
        const char* message = error.what();
        LogInfoText(message && *message ? message : "Unknown exception");
        return {};
    }
}
