#pragma once
// The remarks list that a download or a rejection sends about the DN fields.
#include <string>
#include <vector>

// One DNINFOREMARKS record as sent to the service.
struct DnRemark {
    std::string ApplicationId;  // DnDetails.ApplicationID, as received (xsd:decimal)
    std::string CreatedBy;      // DnDetails.SubscriberID
    std::string CreatedType;    // "SU"
    std::string FieldName;
    int RejectedFlag = 0;
    std::string Remarks;
};

// The DN fields that a download or a rejection carries: twelve always, then
// "PAN" or the organisation units present in the DN details.
std::vector<DnRemark> BuildDnRemarksList(const std::string& remark, int rejectedFlag);
