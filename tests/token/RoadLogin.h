#pragma once
// The road's start for token tests: log in to the simulator as the window
// does and copy the DN details into the request fields as the Download click
// does, with the provider's module chosen.
#include <gtest/gtest.h>

#include <string>

#include "certreq/DynamicPassword.h"
#include "base/WideText.h"
#include "service/LoginCalls.h"
#include "service/ServerProfile.h"
#include "session/EnrolmentSession.h"
#include "tests/support/SimServer.h"

namespace tokentest {

inline void LogInForTheRoad(const SimDemoApplication& application, const std::string& modulePath)
{
    std::string id = SplitServerPrefix(std::string("#") + application.Id);
    std::string code = LoginCodeGenerator().Generate(Utf8ToWide(id));
    ASSERT_NE(CallValidateLogin(id, application.ChallengeCode, "", code).find("Success"), std::string::npos);
    ASSERT_NE(CallFetchDNDetails(Session().ApplicationIdNumber, code).find("Success"), std::string::npos);
    const DnDetails& dn = Session().DnDetails;
    CsrFields& f = Session().CsrFields;
    f.CommonName = dn.CommonName;
    f.EmailId = dn.EmailID;
    f.Organization = dn.Organization;
    f.OrganizationUnit = dn.OrganizationUnit;
    f.State = dn.State;
    f.PostalCode = dn.PinCode;
    f.CountryCode = dn.COUNTRYCODE;
    f.HashedPan = dn.HASHEDDNPAN;
    Session().SelectedProviderName = "TRUST KEY CSP V1.0";
    Session().ModulePath = Utf8ToWide(modulePath);
    Session().TokenLoginOk = true;
}

}  // namespace tokentest
