#pragma once
// The values of the confirmation rows as the window keeps them (narrow,
// UTF-8), written when the confirmation view is built and copied into
// CsrFields when Download is clicked.
#include <string>

struct DnRows {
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
    std::string SubscriberId;
    std::string HashedPan;
    std::string CountryCode;
    std::string HashedAadhaar;
    std::string AadhaarResponseCode;
    std::string AadhaarDisplay;
    std::string Pan;
    std::string MobileNumber;
};
