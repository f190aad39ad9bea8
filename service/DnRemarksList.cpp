/*
 * Builds one remark record per DN field name, each carrying the session's application and
 * subscriber IDs together with the given remark and flag.
 */
#include "service/DnRemarksList.h"

#include "session/EnrolmentSession.h"

std::vector<DnRemark> BuildDnRemarksList(const std::string& remark, int rejectedFlag)
{
    const DnDetails& dn = Session().DnDetails;
    std::vector<const char*> names = {"UserType", "CertificateClass", "CertificateValidity", "TokenType",
                                      "CommonName", "EmailAddress", "OrganisationName", "PostalCode",
                                      "State", "Country", "Locality", "CertificateType"};
    // The organisation units form a chain: a unit is listed only if the one before it is set, so
    // an empty OU1 hides OU2. PAN is listed only when no unit is set.
    if (!dn.OrganizationUnit.empty()) {
        names.push_back("OrganisationUnit");
        if (!dn.ORGANIZATIONUNITONE.empty()) {
            names.push_back("OrganisationUnit1");
            if (!dn.ORGANIZATIONUNITTWO.empty())
                names.push_back("OrganisationUnit2");
        }
    } else if (!dn.HASHEDDNPAN.empty()) {
        names.push_back("PAN");
    }

    std::vector<DnRemark> list;
    list.reserve(names.size());
    for (const char* name : names)
        list.push_back({dn.ApplicationID, dn.SubscriberID, "SU", name, rejectedFlag, remark});
    return list;
}
