// The certificate-download service's contract (ITavrinDWCFService) as the
// gSOAP code generator reads it. soapcpp2 turns this file into the
// serialisers and the client proxy BasicHttpBinding_USCOREITavrinDWCFServiceProxy
// (see service/CMakeLists.txt); it is not compiled as C++ itself.
//
// SOAP 1.1, document/literal wrapped. Every element is namespace-qualified:
// the operation elements and their children in ns1, the fields of a record in
// the record's own namespace. Every field is optional: a NULL pointer writes
// no element, an incoming i:nil="true" leaves it NULL. Records carry xsi:type;
// simple values do not. xsd:decimal stays text exactly as it travels.
//
// The namespace table follows the four standard entries (whose input patterns
// accept any year of the W3C's namespaces) with ns4, ns5, ns3, ns1. soapcpp2
// orders it by where each schema's types are defined, hence the layout below:
// ns4 records, then ns5 records, then ns3 types, then the ns1 operations.

#import "stlvector.h"

//gsoap ns4 schema namespace: http://schemas.datacontract.org/2004/07/TavrinDownloadService
//gsoap ns4 schema form: qualified

//gsoap ns5 schema namespace: http://schemas.datacontract.org/2004/07/TavrinDownloadService.WSEntity
//gsoap ns5 schema form: qualified

//gsoap ns3 schema namespace: http://schemas.microsoft.com/2003/10/Serialization/
//gsoap ns3 schema form: qualified

//gsoap ns1 schema namespace: http://tempuri.org/
//gsoap ns1 schema form: qualified

// ---- simple types --------------------------------------------------------

typedef std::string xsd__decimal;  // kept as text, never converted
typedef double      xsd__double;
typedef LONG64      xsd__long;
typedef int         xsd__int;
// Kept as text: the client reads none of the dates, and turning a zone-less
// date into a local time stats the zone file at every value.
typedef std::string xsd__dateTime;
typedef std::string xsd__duration;

// ---- the any type and its wrapped built-ins ------------------------------

// Base of every record and of the wrapped built-ins that can stand in an
// xsd:anyType element. The first child element that is not a field of the
// record is kept verbatim (qualified name as received, attributes, content);
// later unknown children are skipped. Never written on output.
class xsd__anyType {
  public:
    _XML __UnrecognisedElementText;
    struct soap* soap;
};

class xsd__string : public xsd__anyType {
  public:
    std::string __item;
};

class xsd__base64Binary : public xsd__anyType {
  public:
    unsigned char* __ptr;
    int __size;
};

// ---- records (ns4: TavrinDownloadService, ns5: its WSEntity namespace) ----
// The wire order of the fields is the order below.

// The result of every operation. The run-time type of WebServiceReturnValue
// depends on the operation (DCApplication, xsd:string or xsd:base64Binary).
class ns4__WebServiceReturn : public xsd__anyType {
  public:
    std::string* ErrorMessage 0;
    std::string* ReturnStatus 0;
    xsd__anyType* WebServiceReturnValue 0;
};

// One DN field with remarks.
class ns4__DNINFOREMARKS : public xsd__anyType {
  public:
    xsd__decimal* APPLICATIONID 0;
    std::string* CREATEDBY 0;
    std::string* CREATEDTYPE 0;
    std::string* FIELDNAME 0;
    xsd__int* REJECTEDFLAG 0;
    std::string* REMARKS 0;
};

class ns4__ArrayOfDNINFOREMARKS : public xsd__anyType {
  public:
    std::vector<ns4__DNINFOREMARKS*> DNINFOREMARKS 0;
};

// The WSEntity records (ns5) are defined after the ns4 ones (see the top).
class ns5__ArrayOfCSPDRIVERNAMES;
class ns5__ArrayOfDocumentCheckList;
class ns5__Payment;
class ns5__PersonalInfo;
class ns5__RegistrationAuthority;

// One certificate application, fields in the service's wire order.
class ns4__DCApplication : public xsd__anyType {
  public:
    std::string* AADHAARRESCODE 0;
    std::string* APPLICATIONSCHEME 0;
    xsd__decimal* Amount 0;
    xsd__decimal* ApplicationID 0;
    std::string* BranchCode 0;
    std::string* CERTIFICATEDATA 0;
    xsd__decimal* CERTIFICATEFOR 0;
    std::string* CERTIFICATESERIALNO 0;
    std::string* COUNTRYCODE 0;
    std::string* CSP 0;
    ns5__ArrayOfCSPDRIVERNAMES* CSPDrivers 0;
    std::string* CSPSELECTED 0;
    std::string* CertificateClassDescription 0;
    xsd__decimal* CertificateClassID 0;
    xsd__decimal* CertificateIssuedFor 0;
    std::string* CertificateTypeDescription 0;
    xsd__decimal* CertificateTypeID 0;
    xsd__decimal* CertificateValidity 0;
    std::string* CommonName 0;
    std::string* Country 0;
    xsd__decimal* CountryID 0;
    std::string* CreatedBy 0;
    xsd__base64Binary* DIGITALCERTIFICATE 0;
    std::string* DNPAN 0;
    xsd__decimal* DURATIONOFCERTIFICATE 0;
    ns5__ArrayOfDocumentCheckList* DocumentCheckListEnt 0;
    std::string* EmailID 0;
    xsd__decimal* FromAlliance 0;
    std::string* HASHAADHAAR 0;
    xsd__int* HASHALGORITHMFLAG 0;
    std::string* HASHEDDNPAN 0;
    std::string* HASHMOBILE 0;
    std::string* MobileNumber 0;
    std::string* IDProofDocNumber 0;
    std::string* IEC 0;
    xsd__decimal* IOGCertificate 0;
    std::string* KEYUSAGE 0;
    std::string* Locality 0;
    std::string* ORGANIZATIONUNITONE 0;
    std::string* ORGANIZATIONUNITTWO 0;
    std::string* Organization 0;
    std::string* OrganizationUnit 0;
    std::string* Originator 0;
    std::string* OriginatorID 0;
    xsd__dateTime* Passport_USCOREExpiry_USCOREDate 0;
    std::string* Passport_USCOREIssuer 0;
    std::string* Passport_USCORENumber 0;
    ns5__Payment* PaymentEnt 0;
    ns5__PersonalInfo* PersonalInfoEnt 0;
    std::string* PinCode 0;
    ns5__RegistrationAuthority* RegistrationAuthorityEnt 0;
    std::string* State 0;
    std::string* StatusDescription 0;
    xsd__decimal* StatusID 0;
    xsd__decimal* SubscriberID 0;
    std::string* TokenType 0;
    xsd__decimal* TypeCategory 0;
    std::string* UserTypeDescription 0;
    xsd__decimal* UserTypeID 0;
    xsd__dateTime* Visa_USCOREExpiry_USCOREDate 0;
    std::string* Visa_USCOREIssuer 0;
    xsd__dateTime* Visa_USCOREValid_USCOREFrom 0;
};

class ns5__CSPDRIVERNAMES : public xsd__anyType {
  public:
    xsd__long* CSPID 0;
    std::string* CSPNAME 0;
};

class ns5__ArrayOfCSPDRIVERNAMES : public xsd__anyType {
  public:
    std::vector<ns5__CSPDRIVERNAMES*> CSPDRIVERNAMES 0;
};

class ns5__DocumentCheckList : public xsd__anyType {
  public:
    std::string* Description 0;
    xsd__decimal* ID 0;
    std::string* IDProof 0;
    std::string* ParentDescription 0;
    xsd__decimal* ParentID 0;
};

class ns5__ArrayOfDocumentCheckList : public xsd__anyType {
  public:
    std::vector<ns5__DocumentCheckList*> DocumentCheckList 0;
};

class ns5__Payment : public xsd__anyType {
  public:
    xsd__decimal* Amount 0;
    std::string* AuthenticationIdCode 0;
    std::string* BankName 0;
    std::string* BranchName 0;
    std::string* CvResponseCode 0;
    xsd__dateTime* DDDate 0;
    std::string* DDNumber 0;
    std::string* EpgTransactionId 0;
    xsd__int* PaymentMode 0;
    std::string* PaymentType 0;
    std::string* ResponseCode 0;
    std::string* ResponseMessage 0;
    std::string* Rrn 0;
    xsd__dateTime* TransactionDate 0;
    std::string* TransactionNumber 0;
};

class ns5__PersonalInfo : public xsd__anyType {
  public:
    std::string* Address 0;
    xsd__decimal* CommunicationAddress 0;
    std::string* ContactNumber 0;
    xsd__dateTime* DOB 0;
    std::string* DependentName 0;
    std::string* EmailID 0;
    std::string* FirstName 0;
    std::string* LastName 0;
    std::string* MiddleName 0;
    xsd__decimal* Nationality 0;
    std::string* NationalityDescription 0;
    std::string* Pincode 0;
    std::string* SEX 0;
    std::string* Title 0;
};

class ns5__RegistrationAuthority : public xsd__anyType {
  public:
    std::string* Address1 0;
    std::string* Address2 0;
    std::string* City 0;
    std::string* ContactNumber 0;
    std::string* Country 0;
    std::string* EmailID 0;
    std::string* FirstName 0;
    xsd__decimal* ID 0;
    std::string* LastName 0;
    std::string* Locality 0;
    std::string* MiddleName 0;
    std::string* Pincode 0;
    std::string* State 0;
};


// ---- ns3 ----------------------------------------------------------------

// The three Microsoft serialization types are part of the contract although no
// element uses them.
typedef int ns3__char;
typedef xsd__duration ns3__duration "\\-?P(\\d*D)?(T(\\d*H)?(\\d*M)?(\\d*(\\.\\d*)?S)?)?";
typedef std::string ns3__guid "[\\da-fA-F]{8}-[\\da-fA-F]{4}-[\\da-fA-F]{4}-[\\da-fA-F]{4}-[\\da-fA-F]{12}";

// ---- operation elements (ns1) -------------------------------------------

class _ns1__FetchDNDetails {
  public:
    xsd__double* ApplicationID 0;
    std::string* TavrinSecurePassword 0;
    struct soap* soap;
};

class _ns1__FetchDNDetailsResponse {
  public:
    ns4__WebServiceReturn* FetchDNDetailsResult 0;
    struct soap* soap;
};

class _ns1__ValidateLogin {
  public:
    std::string* strUserID 0;
    std::string* strPassword 0;
    std::string* strDOB 0;
    std::string* TavrinSecurePassword 0;
    struct soap* soap;
};

class _ns1__ValidateLoginResponse {
  public:
    ns4__WebServiceReturn* ValidateLoginResult 0;
    struct soap* soap;
};

class _ns1__ValidateRetialLogin {
  public:
    std::string* strUserID 0;
    std::string* strPassword 0;
    std::string* strDOB 0;
    std::string* USBTokenID 0;
    std::string* TavrinSecurePassword 0;
    struct soap* soap;
};

class _ns1__ValidateRetialLoginResponse {
  public:
    ns4__WebServiceReturn* ValidateRetialLoginResult 0;
    struct soap* soap;
};

class _ns1__DownloadCertificate {
  public:
    std::string* TavrinSecurePwd 0;
    xsd__double* ApplicationID 0;
    std::string* strPKS10 0;
    ns4__ArrayOfDNINFOREMARKS* objDNINFOREMARKS 0;
    std::string* CMCRequest 0;
    std::string* EncryptionPWD 0;
    std::string* CSPSelected 0;
    std::string* Uploadcertificate 0;
    std::string* strIPAddress 0;
    std::string* strHostdetails 0;
    struct soap* soap;
};

class _ns1__DownloadCertificateResponse {
  public:
    ns4__WebServiceReturn* DownloadCertificateResult 0;
    struct soap* soap;
};

class _ns1__SubscriberReject {
  public:
    xsd__double* ApplicationID 0;
    ns4__ArrayOfDNINFOREMARKS* objDNINFOREMARKS 0;
    std::string* TavrinSecurePwd 0;
    struct soap* soap;
};

class _ns1__SubscriberRejectResponse {
  public:
    ns4__WebServiceReturn* SubscriberRejectResult 0;
    struct soap* soap;
};

class _ns1__DownloadConfirmation {
  public:
    std::string* TavrinSecurePassword 0;
    xsd__double* ApplicationID 0;
    struct soap* soap;
};

class _ns1__DownloadConfirmationResponse {
  public:
    ns4__WebServiceReturn* DownloadConfirmationResult 0;
    struct soap* soap;
};

// ---- the service ----------------------------------------------------------

//gsoap ns1 service name: BasicHttpBinding_USCOREITavrinDWCFService
//gsoap ns1 service type: ITavrinDWCFService
//gsoap ns1 service namespace: http://tempuri.org/
//gsoap ns1 service transport: http://schemas.xmlsoap.org/soap/http
//gsoap ns1 service protocol: SOAP1.1
//gsoap ns1 service style: document
//gsoap ns1 service encoding: literal

//gsoap ns1 service method-protocol: FetchDNDetails SOAP
//gsoap ns1 service method-style: FetchDNDetails document
//gsoap ns1 service method-encoding: FetchDNDetails literal
//gsoap ns1 service method-action: FetchDNDetails http://tempuri.org/ITavrinDWCFService/FetchDNDetails
int __ns1__FetchDNDetails(_ns1__FetchDNDetails* ns1__FetchDNDetails, _ns1__FetchDNDetailsResponse& ns1__FetchDNDetailsResponse);

//gsoap ns1 service method-protocol: ValidateLogin SOAP
//gsoap ns1 service method-style: ValidateLogin document
//gsoap ns1 service method-encoding: ValidateLogin literal
//gsoap ns1 service method-action: ValidateLogin http://tempuri.org/ITavrinDWCFService/ValidateLogin
int __ns1__ValidateLogin(_ns1__ValidateLogin* ns1__ValidateLogin, _ns1__ValidateLoginResponse& ns1__ValidateLoginResponse);

//gsoap ns1 service method-protocol: ValidateRetialLogin SOAP
//gsoap ns1 service method-style: ValidateRetialLogin document
//gsoap ns1 service method-encoding: ValidateRetialLogin literal
//gsoap ns1 service method-action: ValidateRetialLogin http://tempuri.org/ITavrinDWCFService/ValidateRetialLogin
int __ns1__ValidateRetialLogin(_ns1__ValidateRetialLogin* ns1__ValidateRetialLogin, _ns1__ValidateRetialLoginResponse& ns1__ValidateRetialLoginResponse);

//gsoap ns1 service method-protocol: DownloadCertificate SOAP
//gsoap ns1 service method-style: DownloadCertificate document
//gsoap ns1 service method-encoding: DownloadCertificate literal
//gsoap ns1 service method-action: DownloadCertificate http://tempuri.org/ITavrinDWCFService/DownloadCertificate
int __ns1__DownloadCertificate(_ns1__DownloadCertificate* ns1__DownloadCertificate, _ns1__DownloadCertificateResponse& ns1__DownloadCertificateResponse);

//gsoap ns1 service method-protocol: SubscriberReject SOAP
//gsoap ns1 service method-style: SubscriberReject document
//gsoap ns1 service method-encoding: SubscriberReject literal
//gsoap ns1 service method-action: SubscriberReject http://tempuri.org/ITavrinDWCFService/SubscriberReject
int __ns1__SubscriberReject(_ns1__SubscriberReject* ns1__SubscriberReject, _ns1__SubscriberRejectResponse& ns1__SubscriberRejectResponse);

//gsoap ns1 service method-protocol: DownloadConfirmation SOAP
//gsoap ns1 service method-style: DownloadConfirmation document
//gsoap ns1 service method-encoding: DownloadConfirmation literal
//gsoap ns1 service method-action: DownloadConfirmation http://tempuri.org/ITavrinDWCFService/DownloadConfirmation
int __ns1__DownloadConfirmation(_ns1__DownloadConfirmation* ns1__DownloadConfirmation, _ns1__DownloadConfirmationResponse& ns1__DownloadConfirmationResponse);
