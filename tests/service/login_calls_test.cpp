// The login and DN-details calls against a loopback responder, and the parts
// of the contract they exercise: the envelope and request as written, replies
// as the WCF service writes them, and every kind of broken reply.
#include "service/LoginCalls.h"

#include <gtest/gtest.h>

#include "service/ServiceProxy.h"
#include "tests/service/ServiceFixture.h"
#include "tests/service/WcfReplies.h"
#include "tests/support/SignalStorm.h"

namespace {

using LoginCalls = ServiceTest;

// Builds a complete HTTP reply holding a ValidateLogin result with the given error and status
// texts.
std::string LoginReply(const std::string& error, const std::string& status)
{
    return LoopbackResponder::Http(wcf::Envelope("ValidateLogin", wcf::Result(error, status)));
}

// Wraps the application fields as the value of a FetchDNDetails result. The status defaults to
// Success.
std::string DnReply(const std::string& applicationFields, const std::string& status = "Success")
{
    return LoopbackResponder::Http(
        wcf::Envelope("FetchDNDetails", wcf::Result("", status, wcf::ApplicationValue(applicationFields))));
}

// Checks the request head's action, content type and length, the envelope's namespace declarations
// in order, and the exact body bytes.
TEST_F(LoginCalls, RequestEnvelopeAsTheContractWritesIt)
{
    server_.Respond(LoginReply("", "Success"));
    ASSERT_EQ(CallValidateLogin("1234567", "chal", "", "code"), "Success");
    const CapturedRequest request = server_.LastRequest();
    EXPECT_NE(request.head.find("SOAPAction: \"http://tempuri.org/ITavrinDWCFService/ValidateLogin\""),
              std::string::npos);
    EXPECT_NE(request.head.find("Content-Type: text/xml; charset=utf-8"), std::string::npos);
    EXPECT_NE(request.head.find("Content-Length: "), std::string::npos);
    const std::string& xml = request.body;
    // Namespace declarations in the table's order.
    const char* namespaces[] = {
        "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"",
        "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\"",
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"",
        "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"",
        "xmlns:ns4=\"http://schemas.datacontract.org/2004/07/TavrinDownloadService\"",
        "xmlns:ns5=\"http://schemas.datacontract.org/2004/07/TavrinDownloadService.WSEntity\"",
        "xmlns:ns3=\"http://schemas.microsoft.com/2003/10/Serialization/\"",
        "xmlns:ns1=\"http://tempuri.org/\"",
    };
    std::size_t last = 0;
    for (const char* ns : namespaces) {
        const auto at = xml.find(ns);
        ASSERT_NE(at, std::string::npos) << ns;
        EXPECT_GT(at, last) << ns;
        last = at;
    }
    // The envelope must carry no SOAP header and no encodingStyle attribute. The body is matched
    // as one string, with the empty DOB written self-closed.
    EXPECT_EQ(xml.find("SOAP-ENV:Header"), std::string::npos);
    EXPECT_EQ(xml.find("encodingStyle"), std::string::npos);
    EXPECT_NE(xml.find("<SOAP-ENV:Body><ns1:ValidateLogin><ns1:strUserID>1234567</ns1:strUserID>"
                       "<ns1:strPassword>chal</ns1:strPassword><ns1:strDOB/>"
                       "<ns1:TavrinSecurePassword>code</ns1:TavrinSecurePassword></ns1:ValidateLogin>"),
              std::string::npos)
        << xml;
}

TEST_F(LoginCalls, StatusTestDecidesTheResult)
{
    // "Success" and "Login Success" both return "Success" and ignore any error text. "Failure"
    // returns the error text, which may be empty. "Success Failure", lower case and an empty
    // status return empty text and log nothing after the start line.
    const struct {
        std::string status;
        std::string error;
        std::string returned;
        const char* logLine;
    } cases[] = {
        {"Success", "ignored", "Success", "Login Success : "},
        {"Login Success", "", "Success", "Login Success : "},
        {"Failure", "Invalid challenge code", "Invalid challenge code", "Login Failure : "},
        {"Failure", "", "", "Login Failure : "},
        {"Success Failure", "x", "", nullptr},
        {"success", "", "", nullptr},
        {"", "", "", nullptr},
    };
    for (const auto& c : cases) {
        SetUp();
        server_.Respond(LoginReply(c.error, c.status));
        EXPECT_EQ(CallValidateLogin("1234567", "chal", "", "code"), c.returned) << c.status;
        const auto log = LoggedMessages();
        EXPECT_EQ(log.front(), "loging started : ");
        EXPECT_EQ(log.back(), c.logLine ? c.logLine : "loging started : ") << c.status;
    }
}

TEST_F(LoginCalls, ApplicationIdNumberAndSecureCodeStoredBeforeSending)
{
    server_.Respond(LoginReply("No", "Failure"));
    // " 12ab" is stored as 12, together with the secure code, before sending, while the request
    // carries the ID text exactly as typed.
    EXPECT_EQ(CallValidateLogin(" 12ab", "chal", "", "code-1"), "No");
    EXPECT_EQ(Session().ApplicationIdNumber, 12);
    EXPECT_EQ(Session().SecureCode, "code-1");
    EXPECT_EQ(ElementText(server_.LastRequest().body, "ns1:strUserID"), " 12ab");

    // Not a number: thrown to the caller, nothing stored or sent.
    for (const char* id : {"ab12", "", " ", "-x", "."}) {
        const auto sent = server_.Requests().size();
        EXPECT_THROW(CallValidateLogin(id, "chal", "", "code-2"), std::invalid_argument) << id;
        EXPECT_EQ(server_.Requests().size(), sent);
        EXPECT_EQ(Session().ApplicationIdNumber, 12);
        EXPECT_EQ(Session().SecureCode, "code-1");
    }
    EXPECT_EQ(LoggedMessages().back(), "loging started : ");
}

TEST_F(LoginCalls, ApplicationIdNumberParsing)
{
    // The cases show the parse: leading spaces and a plus sign are accepted, trailing characters
    // are ignored, and fractions and exponents are honoured. So "1e3" gives 1000, and an exponent
    // past double's range throws out_of_range.
    const struct {
        const char* text;
        double value;
    } cases[] = {{"1234567", 1234567}, {"  42", 42}, {"12ab", 12}, {"1234567.5x", 1234567.5}, {"+7", 7}, {".5", 0.5},
                 {"1e3", 1000}};
    for (const auto& c : cases)
        EXPECT_EQ(ParseApplicationIdNumber(c.text), c.value) << c.text;
    EXPECT_THROW(ParseApplicationIdNumber("1e999"), std::out_of_range);
}

TEST_F(LoginCalls, BrokenRepliesGiveEmptyText)
{
    // Each broken reply, from a fault or HTML page through to a head cut off before its blank
    // line, must give empty text and leave only the start line in the log.
    const std::string valid = LoginReply("", "Success");
    const std::string replies[] = {
        LoopbackResponder::Http(wcf::Fault("The server was unable to process the request"), 500),
        LoopbackResponder::Http("<html><body>Not Found</body></html>", 404, "text/html"),
        LoopbackResponder::Http("this is not XML at all"),
        LoopbackResponder::Http("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
                                "<Other xmlns=\"urn:x\"/></s:Body></s:Envelope>"),
        "",                          // dropped without an answer
        valid.substr(0, valid.size() - 40),  // truncated body
        "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n",  // truncated head
    };
    for (const std::string& reply : replies) {
        SetUp();
        server_.Respond(reply);
        EXPECT_EQ(CallValidateLogin("1234567", "chal", "", "code"), "") << reply.substr(0, 60);
        EXPECT_EQ(LoggedMessages().back(), "loging started : ");
    }
    // Nobody listening at all.
    SetUp();
    // With the service reset and the internal server pointed at port 1 on loopback, the connection
    // is refused and the call returns empty text.
    ResetServiceForTesting();
    PointServerAt(ServerKind::Internal, "http://127.0.0.1:1");
    TheServerProfile().SelectServer('#');
    EXPECT_EQ(CallValidateLogin("1234567", "chal", "", "code"), "");
}

TEST_F(LoginCalls, SilentServerTimesOut)
{
    // Connect and I/O limits drop to 1 s. The responder promises 500 bytes and sends only a few,
    // so only the receive limit can end the call; the 30 s bound leaves wide room. The defaults
    // are restored afterwards.
    SetServiceTimeoutsForTesting(1, 1);
    // Accepts, reads the request and holds the line without answering.
    server_.Respond("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 500\r\n\r\n<s:Env");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(CallValidateLogin("1234567", "chal", "", "code"), "");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    SetServiceTimeoutsForTesting(TavrinServiceProxy::ConnectTimeoutSeconds, TavrinServiceProxy::IoTimeoutSeconds);
}

// Signals handled during a call (a child process ending, a timer) interrupt
// the waits for connecting, sending and receiving; the call must go on, not
// end as if the service had not answered.
TEST_F(LoginCalls, SignalsDuringTheCallDoNotEndIt)
{
    server_.Respond(LoginReply("", "Success"));
    // The answer is delayed 200 ms and sent in pieces cut at offsets 10, 60 and 200 while signals
    // arrive. Requiring more than 20 signals during the call shows that its waits were interrupted
    // many times.
    server_.DelayAnswers(std::chrono::milliseconds(200));
    server_.CutAnswersAt({10, 60, 200});
    SignalStorm storm;
    const std::string returned = CallValidateLogin("1234567", "chal", "", "code");
    const int signals = storm.Stop();
    EXPECT_EQ(returned, "Success");
    EXPECT_GT(signals, 20);
}

TEST_F(LoginCalls, FetchFillsDnDetails)
{
    // These preset values show the merge rules: fields absent from the reply keep their old value,
    // and a nil AADHAARRESCODE is emptied because HASHAADHAAR is present.
    Session().DnDetails.EmailID = "earlier@example.org";
    Session().DnDetails.HASHAADHAAR = "old";
    Session().DnDetails.AADHAARRESCODE = "old";
    // Fields out of the contract's order, nested WSEntity records with their
    // own prefix, nil values, and one element the contract does not know.
    const std::string fields =
        wcf::Field("CommonName", "Asha Rao") + wcf::Field("ApplicationID", "1234567") +
        "<a:CSPDrivers xmlns:b=\"" + wcf::EntityNs + "\"><b:CSPDRIVERNAMES><b:CSPID>3</b:CSPID><b:CSPNAME>SoftHSM"
        "</b:CSPNAME></b:CSPDRIVERNAMES></a:CSPDrivers>" +
        wcf::Field("CertificateTypeDescription", "Signature") + wcf::Nil("AADHAARRESCODE") +
        "<a:PersonalInfoEnt xmlns:b=\"" + wcf::EntityNs + "\"><b:DOB>1980-01-01T00:00:00</b:DOB>"
        "<b:FirstName>Asha</b:FirstName></a:PersonalInfoEnt>" +
        // Times as .NET writes them: seven fraction digits, an offset, year 1.
        "<a:PaymentEnt xmlns:b=\"" + wcf::EntityNs + "\"><b:DDDate>0001-01-01T00:00:00</b:DDDate>"
        "<b:TransactionDate>2026-11-02T10:15:00.1234567+05:30</b:TransactionDate></a:PaymentEnt>" +
        wcf::Field("StatusID", "4") + wcf::Field("Country", "IN") + wcf::Field("Locality", "Pune") +
        wcf::Field("Organization", "R &amp; D") + wcf::Field("OrganizationUnit", "Sales") +
        wcf::Field("ORGANIZATIONUNITONE", "East") + wcf::Field("ORGANIZATIONUNITTWO", "North") +
        wcf::Field("SubscriberID", "889") + wcf::Field("UserTypeDescription", "Individual") +
        wcf::Field("TokenType", "Hard") + wcf::Field("CertificateClassDescription", "Class 3") +
        wcf::Field("DURATIONOFCERTIFICATE", "2.0") + wcf::Field("State", "MH") + wcf::Field("PinCode", "411001") +
        wcf::Field("HASHEDDNPAN", "pan#") + wcf::Field("COUNTRYCODE", "91") + wcf::Field("DNPAN", "ABCDE") +
        wcf::Field("MobileNumber", "98") + wcf::Field("HASHAADHAAR", "aad#") +
        "<a:Extra x=\"1\">abc</a:Extra><a:Second>def</a:Second>" + wcf::Field("Passport_Expiry_Date", "2030-05-01T00:00:00Z") +
        "<a:DIGITALCERTIFICATE>AAEC</a:DIGITALCERTIFICATE>";
    server_.Respond(DnReply(fields));
    ASSERT_EQ(CallFetchDNDetails(1234567, "code"), "Success");

    const std::string xml = server_.LastRequest().body;
    // The request carries the application number as plain digits, followed by the secure password.
    EXPECT_NE(xml.find("<ns1:FetchDNDetails><ns1:ApplicationID>1234567</ns1:ApplicationID>"
                       "<ns1:TavrinSecurePassword>code</ns1:TavrinSecurePassword></ns1:FetchDNDetails>"),
              std::string::npos)
        << xml;

    const DnDetails& dn = Session().DnDetails;
    EXPECT_EQ(dn.ApplicationID, "1234567");
    EXPECT_EQ(dn.StatusID, "4");
    EXPECT_EQ(dn.CommonName, "Asha Rao");
    // Entities in parsed fields are decoded, unlike the raw-text key taken in the download test.
    EXPECT_EQ(dn.Organization, "R & D");
    EXPECT_EQ(dn.OrganizationUnit, "Sales");
    EXPECT_EQ(dn.ORGANIZATIONUNITONE, "East");
    EXPECT_EQ(dn.ORGANIZATIONUNITTWO, "North");
    EXPECT_EQ(dn.SubscriberID, "889");
    EXPECT_EQ(dn.DURATIONOFCERTIFICATE, "2.0");
    EXPECT_EQ(dn.PinCode, "411001");
    EXPECT_EQ(dn.CertificateTypeDescription, "Signature");
    EXPECT_EQ(dn.HASHEDDNPAN, "pan#");
    EXPECT_EQ(dn.MobileNumber, "98");
    EXPECT_EQ(dn.EmailID, "earlier@example.org");  // absent: kept
    EXPECT_EQ(dn.HASHAADHAAR, "aad#");
    EXPECT_EQ(dn.AADHAARRESCODE, "");  // nil with the hash present: emptied
    EXPECT_EQ(Session().AnyItemText, "abc");  // the first unknown element only
    const auto log = LoggedMessages();
    EXPECT_EQ(log.front(), "Fetching DN Details started....");
    EXPECT_EQ(log.back(), "Fetching details successfully .....");
}

TEST_F(LoginCalls, AadhaarCodeOnlyChangesWithTheHash)
{
    // A new AADHAARRESCODE is ignored when the reply carries no HASHAADHAAR. With no unknown
    // element in the reply, AnyItemText stays empty.
    Session().DnDetails.AADHAARRESCODE = "kept";
    server_.Respond(DnReply(wcf::Field("AADHAARRESCODE", "new") + wcf::Field("CommonName", "A")));
    ASSERT_EQ(CallFetchDNDetails(1, "code"), "Success");
    EXPECT_EQ(Session().DnDetails.AADHAARRESCODE, "kept");
    EXPECT_EQ(Session().AnyItemText, "");
}

TEST_F(LoginCalls, FetchOutcomesOtherThanSuccess)
{
    // In every case CommonName stays "before", so no value is taken unless the reply reports
    // Success with an application value.
    const struct {
        std::string reply;
        std::string returned;
        const char* logLine;
    } cases[] = {
        {DnReply(wcf::Field("CommonName", "X"), "Failure"), "", "Error in fetching details"},
        {LoopbackResponder::Http(wcf::Envelope("FetchDNDetails", wcf::Result("No such %s", "Failure"))), "No such %s",
         "Error in fetching detailsNo such %s"},
        {DnReply(wcf::Field("CommonName", "X"), "Pending"), "", "Fetching DN Details started...."},
        {LoopbackResponder::Http(wcf::Envelope("FetchDNDetails", wcf::Result("", "Success"))), "",
         "Fetching details successfully ....."},
        {LoopbackResponder::Http(wcf::Envelope("FetchDNDetails", wcf::Result("", "Success", wcf::StringValue("x")))), "",
         "Fetching details successfully ....."},
        {LoopbackResponder::Http(wcf::Fault("no")), "", "Fetching DN Details started...."},
        {"", "", "Fetching DN Details started...."},
    };
    for (const auto& c : cases) {
        SetUp();
        Session().DnDetails.CommonName = "before";
        server_.Respond(c.reply);
        EXPECT_EQ(CallFetchDNDetails(1, "code"), c.returned);
        EXPECT_EQ(Session().DnDetails.CommonName, "before");
        EXPECT_EQ(LoggedMessages().back(), c.logLine);
    }
}

TEST_F(LoginCalls, Soap12EnvelopeAndNonAsciiTextsAreRead)
{
    // The reply uses the SOAP 1.2 envelope namespace and an unprefixed response element. The UTF-8
    // name must be stored unchanged, byte for byte.
    const std::string reply =
        "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body>"
        "<FetchDNDetailsResponse xmlns=\"http://tempuri.org/\"><FetchDNDetailsResult xmlns:a=\"" + wcf::DataContractNs +
        "\" xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\">" +
        wcf::Result("", "Success", wcf::ApplicationValue(wcf::Field("CommonName", "Jos\xC3\xA9 \xE2\x82\xAC"))) +
        "</FetchDNDetailsResult></FetchDNDetailsResponse></s:Body></s:Envelope>";
    server_.Respond(LoopbackResponder::Http(reply));
    ASSERT_EQ(CallFetchDNDetails(1, "code"), "Success");
    EXPECT_EQ(Session().DnDetails.CommonName, "Jos\xC3\xA9 \xE2\x82\xAC");
}

}  // namespace
