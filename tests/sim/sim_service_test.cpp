// The simulator's service through real sockets: the shape of its replies and
// the checks of logins, secure codes and sessions.
#include "tests/sim/SimRequests.h"
#include "tests/support/SimServer.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <string>
#include <vector>

using namespace simtest;

namespace {

// The result node stays null when the body is not XML or lacks the expected elements; pugixml then
// yields empty text, so status() and error() return "" instead of failing.
struct Reply {
    SimHttpReply http;
    pugi::xml_document doc;
    pugi::xml_node result;  // <Op>Result

    std::string status() const { return result.child("a:ReturnStatus").text().get(); }
    std::string error() const { return result.child("a:ErrorMessage").text().get(); }
};

// Allocating on the heap keeps doc at one address, so result, which points into doc, stays valid
// wherever the Reply pointer goes.
std::unique_ptr<Reply> Call(const SimServer& sim, const std::string& op, const std::string& envelope)
{
    auto r = std::make_unique<Reply>();
    r->http = sim.soap(op, envelope);
    // Children are looked up by their qualified names, so this only finds the result when the
    // reply uses the s: prefix and the operation's Response and Result names.
    if (r->doc.load_string(r->http.body.c_str()))
        r->result = r->doc.child("s:Envelope").child("s:Body").child((op + "Response").c_str())
                        .child((op + "Result").c_str());
    return r;
}

// Each test gets a fresh SimServer, so every counter starts at zero.
class SimService : public ::testing::Test {
protected:
    SimServer sim;
    const std::string id = SimDemo::Signing.Id;

    // Logs in with a well-made secure code and returns that code, because later calls for the same
    // application must send the login's code again.
    std::string Login(const SimDemoApplication& app)
    {
        const std::string c = SecureCode(app.Id);
        auto r = Call(sim, "ValidateLogin", ValidateLogin(app.Id, app.ChallengeCode, c));
        EXPECT_EQ(r->status(), "Success") << r->http.body;
        return c;
    }
};

TEST_F(SimService, SuccessReplyIsShapedLikeWcf)
{
    auto r = Call(sim, "ValidateLogin", ValidateLogin(id, SimDemo::Signing.ChallengeCode, SecureCode(id)));
    ASSERT_EQ(r->http.status, 200);
    EXPECT_NE(r->http.headers.find("Content-Type: text/xml; charset=utf-8"), std::string::npos);
    // rfind with position 0 tests whether the body starts with the envelope and body opening.
    EXPECT_EQ(r->http.body.rfind("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>", 0), 0u)
        << r->http.body;
    // The Response element is the result's parent and carries the default namespace.
    const pugi::xml_node response = r->result.parent();
    EXPECT_STREQ(response.attribute("xmlns").value(), "http://tempuri.org/");
    EXPECT_STREQ(r->result.attribute("xmlns:a").value(), "http://schemas.datacontract.org/2004/07/TavrinDownloadService");
    EXPECT_STREQ(r->result.attribute("xmlns:i").value(), "http://www.w3.org/2001/XMLSchema-instance");
    EXPECT_STREQ(r->result.child("a:ErrorMessage").attribute("i:nil").value(), "true");
    EXPECT_EQ(r->status(), "Success");
    EXPECT_STREQ(r->result.child("a:WebServiceReturnValue").attribute("i:nil").value(), "true");
    // Members in contract order.
    std::vector<std::string> names;
    // The order of the children is checked, not just their presence.
    for (pugi::xml_node c : r->result.children())
        names.push_back(c.name());
    EXPECT_EQ(names, (std::vector<std::string>{"a:ErrorMessage", "a:ReturnStatus", "a:WebServiceReturnValue"}));
}

TEST_F(SimService, DnDetailsCarryTheApplicationAsTypedValue)
{
    const std::string c = Login(SimDemo::Aadhaar);
    auto r = Call(sim, "FetchDNDetails", FetchDNDetails(SimDemo::Aadhaar.Id, c));
    ASSERT_EQ(r->status(), "Success") << r->http.body;
    const pugi::xml_node app = r->result.child("a:WebServiceReturnValue");
    EXPECT_STREQ(app.attribute("i:type").value(), "a:DCApplication");

    std::vector<std::string> names;
    for (pugi::xml_node c : app.children())
        names.push_back(c.name());
    // 63 members: the contract's 62 plus one element outside it, which comes last.
    ASSERT_EQ(names.size(), 63u);  // the contract's 62, then the element outside it
    EXPECT_EQ(names.front(), "a:AADHAARRESCODE");
    EXPECT_EQ(names[32], "a:MobileNumber");  // between HASHMOBILE and IDProofDocNumber
    EXPECT_EQ(names[61], "a:Visa_Valid_From");
    EXPECT_EQ(names.back(), "a:AadhaarNumber");

    EXPECT_STREQ(app.child("a:ApplicationID").text().get(), SimDemo::Aadhaar.Id);
    EXPECT_STREQ(app.child("a:CommonName").text().get(), "Kavya Nair");
    EXPECT_FALSE(std::string(app.child("a:HASHAADHAAR").text().get()).empty());
    EXPECT_STREQ(app.child("a:HASHEDDNPAN").attribute("i:nil").value(), "true");
    EXPECT_STREQ(app.child("a:AadhaarNumber").text().get(), "XXXXXXXX4321");
    // WSEntity records: own prefix declared on the member, no i:type.
    const pugi::xml_node drivers = app.child("a:CSPDrivers");
    EXPECT_STREQ(drivers.attribute("xmlns:b").value(),
                 "http://schemas.datacontract.org/2004/07/TavrinDownloadService.WSEntity");
    EXPECT_FALSE(drivers.child("b:CSPDRIVERNAMES").child("b:CSPID").empty());
    EXPECT_FALSE(app.child("a:PersonalInfoEnt").child("b:FirstName").empty());
    // Nested records carry no i:type, unlike WebServiceReturnValue, which names its type.
    EXPECT_TRUE(app.child("a:PersonalInfoEnt").attribute("i:type").empty());
}

TEST_F(SimService, LoginChecksChallengeAndSecureCode)
{
    struct Case {
        const char* what;
        std::string userId, challenge, code;
    };
    // The second argument gives the positions used to build the code; "repeated position" and
    // "position 0" below change only these digits.
    const std::string good = SecureCode(id, "7315924");
    std::string wrongDigit = good;
    // Writes '8' if the character is '9' and '9' otherwise, so the character always differs from
    // the good one.
    wrongDigit[7] = wrongDigit[7] == '9' ? '8' : '9';  // the first ID character stands at 7
    const std::vector<Case> refused = {
        {"wrong challenge code", id, "sign9999", good},
        {"unknown application", "7777777", "sign1234", SecureCode("7777777")},
        {"code of another ID", id, "sign1234", SecureCode("7654321")},
        {"code too short", id, "sign1234", good.substr(1)},
        {"repeated position", id, "sign1234", SecureCode(id, "7315927")},
        {"position 0", id, "sign1234", SecureCode(id, "0315924")},
        {"character not at its position", id, "sign1234", wrongDigit},
        {"letters in the code", id, "sign1234", "A" + good.substr(1)},
        {"ID with a leading zero", "01234567", "sign1234", SecureCode("01234567")},
    };
    for (const Case& c : refused) {
        auto r = Call(sim, "ValidateLogin", ValidateLogin(c.userId, c.challenge, c.code));
        EXPECT_EQ(r->status(), "Failure") << c.what;
        EXPECT_FALSE(r->error().empty()) << c.what;
    }
    const SimState s = sim.state();
    // Seven of the refused cases use this ID; the other two, "7777777" and "01234567", count as
    // unknown refusals.
    EXPECT_EQ(s.count(id, "refusals"), 7);
    EXPECT_EQ(s.count(id, "logins"), 0);
    EXPECT_EQ(s.number("unknownRefusals"), 2);

    // The refusals do not lock the application; the good code still logs in.
    EXPECT_EQ(Call(sim, "ValidateLogin", ValidateLogin(id, "sign1234", good))->status(), "Success");
    EXPECT_EQ(sim.state().count(id, "logins"), 1);
}

TEST_F(SimService, LaterCallsNeedTheLoginsSecureCode)
{
    // Before any login the details are refused, even with a well-made code.
    EXPECT_EQ(Call(sim, "FetchDNDetails", FetchDNDetails(id, SecureCode(id)))->status(), "Failure");

    const std::string c = Login(SimDemo::Signing);
    // A well-made code that differs from the one used at login is refused.
    EXPECT_EQ(Call(sim, "FetchDNDetails", FetchDNDetails(id, SecureCode(id, "9876543")))->status(), "Failure");
    // The login's code is refused for another application.
    EXPECT_EQ(Call(sim, "FetchDNDetails", FetchDNDetails(SimDemo::Encryption.Id, c))->status(), "Failure");
    // The number as the client's toolkit may write it.
    EXPECT_EQ(Call(sim, "FetchDNDetails", FetchDNDetails("1.234567E6", c))->status(), "Success");
    // The exponent form of the ID and the plain ID both succeed, giving two fetches; refused calls
    // are not counted.
    EXPECT_EQ(Call(sim, "FetchDNDetails", FetchDNDetails(id, c))->status(), "Success");
    EXPECT_EQ(sim.state().count(id, "dnFetches"), 2);
}

TEST_F(SimService, RequestsAreReadWhateverThePrefixes)
{
    // The request uses another envelope prefix, a default namespace on the operation and its own
    // prefix for nil, so the server must resolve elements by namespace rather than by prefix.
    const std::string body =
        "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body>"
        "<ValidateLogin xmlns=\"http://tempuri.org/\"><strUserID>" + id + "</strUserID>"
        "<strPassword>sign1234</strPassword><strDOB xmlns:x=\"http://www.w3.org/2001/XMLSchema-instance\" x:nil=\"true\"/>"
        "<TavrinSecurePassword>" + SecureCode(id) + "</TavrinSecurePassword></ValidateLogin></e:Body></e:Envelope>";
    EXPECT_EQ(Call(sim, "ValidateLogin", body)->status(), "Success");
}

TEST_F(SimService, MalformedRequestsGetSoapFaults)
{
    // A body that is not XML, elements without namespaces, an unknown operation, and a login body
    // sent under another operation's action.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ValidateLogin", "not xml at all"},
        {"ValidateLogin", "<Envelope><Body/></Envelope>"},
        {"ValidateLogin", Envelope("NoSuchOperation", "")},
        {"FetchDNDetails", ValidateLogin(id, "sign1234", SecureCode(id))},  // action names another operation
    };
    for (const auto& [op, body] : cases) {
        const SimHttpReply r = sim.soap(op, body);
        EXPECT_EQ(r.status, 500) << body;
        EXPECT_NE(r.body.find("<s:Fault><faultcode"), std::string::npos) << r.body;
        EXPECT_NE(r.body.find("<faultstring xml:lang=\"en-US\">"), std::string::npos) << r.body;
    }
    // No login is counted, so the last case's valid login body was not processed as a login.
    EXPECT_EQ(sim.state().count(id, "logins"), 0);
}

TEST_F(SimService, RejectionIsRecordedWithItsRemark)
{
    const std::string c = Login(SimDemo::OrganisationUnits);
    const std::string appId = SimDemo::OrganisationUnits.Id;
    // The remark is put into the XML as given, so "&amp;" is stored as "&".
    auto r = Call(sim, "SubscriberReject", SubscriberReject(appId, c, "Wrong name &amp; 50% off"));
    ASSERT_EQ(r->status(), "Success") << r->http.body;
    // A second rejection of the same application is refused and leaves the count at one.
    EXPECT_EQ(Call(sim, "SubscriberReject", SubscriberReject(appId, c, "again"))->status(), "Failure");

    const SimState s = sim.state();
    EXPECT_EQ(s.count(appId, "rejections"), 1);
    EXPECT_EQ(s.value("app." + appId + ".rejection.0.remark"), "Wrong name & 50% off");
    EXPECT_EQ(s.value("app." + appId + ".rejection.0.fieldNames"), "UserType,CommonName,State");
    EXPECT_EQ(s.value("app." + appId + ".rejection.0.rejectedFlags"), "0,0,0");
}

}  // namespace
