#pragma once
// The gSOAP form of a remarks list, as DownloadCertificate and SubscriberReject
// send it. The service expects xsi:type on every record element, but the
// generated serialisers write it only when an element's dynamic type differs
// from its declared one; the two record classes below always name their type.
#include <vector>

#include "service/DnRemarksList.h"
#include "soapH.h"

class TypedDnRemark : public ns4__DNINFOREMARKS {
public:
    int soap_out(struct soap* soap, const char* tag, int id, const char* /*type*/) const override
    {
        return soap_out_ns4__DNINFOREMARKS(soap, tag, id, this, "ns4:DNINFOREMARKS");
    }
};

class TypedDnRemarksArray : public ns4__ArrayOfDNINFOREMARKS {
public:
    int soap_out(struct soap* soap, const char* tag, int id, const char* /*type*/) const override
    {
        return soap_out_ns4__ArrayOfDNINFOREMARKS(soap, tag, id, this, "ns4:ArrayOfDNINFOREMARKS");
    }
};

// The records point into `list`, which must outlive the request they go with.
class RemarksArray {
public:
    RemarksArray(struct soap* soap, std::vector<DnRemark>& list)
        : items_(list.size())
    {
        array_.soap_default(soap);
        for (std::size_t i = 0; i < list.size(); ++i) {
            TypedDnRemark& item = items_[i];
            item.soap_default(soap);
            item.APPLICATIONID = &list[i].ApplicationId;
            item.CREATEDBY = &list[i].CreatedBy;
            item.CREATEDTYPE = &list[i].CreatedType;
            item.FIELDNAME = &list[i].FieldName;
            item.REJECTEDFLAG = &list[i].RejectedFlag;
            item.REMARKS = &list[i].Remarks;
            array_.DNINFOREMARKS.push_back(&item);
        }
    }
    RemarksArray(const RemarksArray&) = delete;
    RemarksArray& operator=(const RemarksArray&) = delete;

    ns4__ArrayOfDNINFOREMARKS* get() { return &array_; }

private:
    std::vector<TypedDnRemark> items_;
    TypedDnRemarksArray array_;
};
