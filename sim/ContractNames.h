/*
 * Holds the constants the simulator matches requests against and builds its routes from. The
 * server serves POSTs at EndpointPath and a placeholder GET at UpdatePath, compares the SOAPAction
 * header with ActionPrefix plus the operation name, and faults operations missing from Operations.
 * DcApplicationFields pairs each DCApplication member with its kind. The declared size must equal
 * the entry count: too many entries do not compile, and too few leave trailing entries with empty
 * names and Text kind.
 */
#pragma once
// Names and namespaces of the service contract as the service writes them.
#include <array>
#include <string_view>

namespace sim {

inline constexpr std::string_view SoapEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr std::string_view Soap12EnvelopeNs = "http://www.w3.org/2003/05/soap-envelope";
inline constexpr std::string_view XsiNs = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr std::string_view XsdNs = "http://www.w3.org/2001/XMLSchema";
inline constexpr std::string_view ServiceNs = "http://tempuri.org/";
inline constexpr std::string_view ReturnNs = "http://schemas.datacontract.org/2004/07/TavrinDownloadService";
inline constexpr std::string_view EntityNs = "http://schemas.datacontract.org/2004/07/TavrinDownloadService.WSEntity";
// A request's SOAPAction, with surrounding quotes removed, must equal this prefix followed by the
// body's operation name, e.g. the prefix plus "FetchDNDetails"; an empty action is not checked.
inline constexpr std::string_view ActionPrefix = "http://tempuri.org/ITavrinDWCFService/";

inline constexpr std::string_view EndpointPath = "/DownloadCertService/TavrinDWCFService.svc";
// Any GET here returns a fixed placeholder body served as application/octet-stream.
inline constexpr std::string_view UpdatePath = "/downloads/Quillet/Quillet.exe";

// Membership decides whether the server passes an operation on to the authority.
// ValidateRetialLogin is listed so it reaches Authority::Answer, which answers it with a failure
// reply instead of a fault. The size 6 must match the entries.
inline constexpr std::array<std::string_view, 6> Operations = {
    "FetchDNDetails", "ValidateLogin", "ValidateRetialLogin",
    "DownloadCertificate", "SubscriberReject", "DownloadConfirmation"};

// Kinds of DCApplication members.
enum class DcKind { Text, CspDrivers, DocumentCheckList, Payment, PersonalInfo, RegistrationAuthority };

// Kind separates the plain Text members from the five members that each have a kind of their own.
struct DcField {
    std::string_view Name;
    DcKind Kind;
};

// The 62 members of DCApplication in the order the service writes them.
inline constexpr std::array<DcField, 62> DcApplicationFields = {{
    {"AADHAARRESCODE", DcKind::Text}, {"APPLICATIONSCHEME", DcKind::Text},
    {"Amount", DcKind::Text}, {"ApplicationID", DcKind::Text},
    {"BranchCode", DcKind::Text}, {"CERTIFICATEDATA", DcKind::Text},
    {"CERTIFICATEFOR", DcKind::Text}, {"CERTIFICATESERIALNO", DcKind::Text},
    {"COUNTRYCODE", DcKind::Text}, {"CSP", DcKind::Text},
    {"CSPDrivers", DcKind::CspDrivers}, {"CSPSELECTED", DcKind::Text},
    {"CertificateClassDescription", DcKind::Text}, {"CertificateClassID", DcKind::Text},
    {"CertificateIssuedFor", DcKind::Text}, {"CertificateTypeDescription", DcKind::Text},
    {"CertificateTypeID", DcKind::Text}, {"CertificateValidity", DcKind::Text},
    {"CommonName", DcKind::Text}, {"Country", DcKind::Text},
    {"CountryID", DcKind::Text}, {"CreatedBy", DcKind::Text},
    {"DIGITALCERTIFICATE", DcKind::Text}, {"DNPAN", DcKind::Text},
    {"DURATIONOFCERTIFICATE", DcKind::Text}, {"DocumentCheckListEnt", DcKind::DocumentCheckList},
    {"EmailID", DcKind::Text}, {"FromAlliance", DcKind::Text},
    {"HASHAADHAAR", DcKind::Text}, {"HASHALGORITHMFLAG", DcKind::Text},
    {"HASHEDDNPAN", DcKind::Text}, {"HASHMOBILE", DcKind::Text},
    {"MobileNumber", DcKind::Text}, {"IDProofDocNumber", DcKind::Text},
    {"IEC", DcKind::Text}, {"IOGCertificate", DcKind::Text},
    {"KEYUSAGE", DcKind::Text}, {"Locality", DcKind::Text},
    {"ORGANIZATIONUNITONE", DcKind::Text}, {"ORGANIZATIONUNITTWO", DcKind::Text},
    {"Organization", DcKind::Text}, {"OrganizationUnit", DcKind::Text},
    {"Originator", DcKind::Text}, {"OriginatorID", DcKind::Text},
    {"Passport_Expiry_Date", DcKind::Text}, {"Passport_Issuer", DcKind::Text},
    {"Passport_Number", DcKind::Text}, {"PaymentEnt", DcKind::Payment},
    {"PersonalInfoEnt", DcKind::PersonalInfo}, {"PinCode", DcKind::Text},
    {"RegistrationAuthorityEnt", DcKind::RegistrationAuthority}, {"State", DcKind::Text},
    {"StatusDescription", DcKind::Text}, {"StatusID", DcKind::Text},
    {"SubscriberID", DcKind::Text}, {"TokenType", DcKind::Text},
    {"TypeCategory", DcKind::Text}, {"UserTypeDescription", DcKind::Text},
    {"UserTypeID", DcKind::Text}, {"Visa_Expiry_Date", DcKind::Text},
    {"Visa_Issuer", DcKind::Text}, {"Visa_Valid_From", DcKind::Text},
}};

}  // namespace sim
