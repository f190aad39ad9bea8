// The download, confirmation and rejection calls against a loopback responder:
// what they send, field by field, and what each kind of reply leaves behind.
#include "service/DownloadCalls.h"
#include "service/DnRemarksList.h"

#include <gtest/gtest.h>

#include "platform/LocalAddress.h"
#include "service/ServiceProxy.h"
#include "service/ServiceTestSeam.h"
#include "tests/service/ServiceFixture.h"
#include "tests/service/WcfReplies.h"
#include "tests/token/TestCertificates.h"

namespace {

// Each test starts from a session that already looks logged in and fetched: application number,
// secure code, DN application and subscriber IDs, a CSR and a chosen provider. The download,
// confirmation and rejection calls read all of these from the session.
class DownloadCalls : public ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        EnrolmentSession& s = Session();
        s.ApplicationIdNumber = 1234567;
        s.SecureCode = "71234567891234567654";
        s.DnDetails.ApplicationID = "1234567";
        s.DnDetails.SubscriberID = "889";
        s.CsrText = "MIIBCSR";
        s.SelectedProviderName = "SoftHSM";
    }
    // Queues one DownloadCertificate reply with status Success, no error and value as the returned
    // element, then makes the real call. The result is what the call hands back, which is nullopt
    // when it yields no certificate.
    std::optional<std::string> Download(const std::string& value)
    {
        server_.Respond(LoopbackResponder::Http(wcf::Envelope("DownloadCertificate", wcf::Result("", "Success", value))));
        return CallDownloadCertificate();
    }
};

// The machine's addresses as the test says, for the life of the guard.
struct AddressLookupGuard {
    // Installs the test's lookups for the guard's lifetime. The destructor puts back the default
    // by passing an empty lookup, so later tests see the machine's real addresses even when an
    // assertion ends this one early.
    explicit AddressLookupGuard(AddressLookup lookup) { SetAddressLookup(std::move(lookup)); }
    ~AddressLookupGuard() { SetAddressLookup({}); }
};

// Reduces a remarks list to its field names in list order, so a whole list can be compared against
// an expected sequence in one assertion.
std::vector<std::string> FieldNames(const std::vector<DnRemark>& list)
{
    std::vector<std::string> names;
    for (const DnRemark& r : list)
        names.push_back(r.FieldName);
    return names;
}

TEST_F(DownloadCalls, RemarksListFollowsPanAndOrganisationUnits)
{
    // Every list begins with these twelve fields in this order, whatever the DN details hold.
    const std::vector<std::string> twelve = {"UserType", "CertificateClass", "CertificateValidity", "TokenType",
                                             "CommonName", "EmailAddress", "OrganisationName", "PostalCode",
                                             "State", "Country", "Locality", "CertificateType"};
    // The tail holds the fields appended after the twelve. PAN is added only when the hashed PAN
    // is set. OrganisationUnit1 is added only after an OrganisationUnit, and OrganisationUnit2
    // only after both. So East/North without Sales adds nothing, and Sales/North adds only
    // OrganisationUnit.
    struct Case {
        const char* pan;
        const char* ou;
        const char* ou1;
        const char* ou2;
        std::vector<std::string> tail;
    } cases[] = {
        {"", "", "", "", {}},
        {"hash", "", "", "", {"PAN"}},
        {"hash", "Sales", "", "", {"OrganisationUnit"}},
        {"", "Sales", "", "North", {"OrganisationUnit"}},
        {"", "Sales", "East", "", {"OrganisationUnit", "OrganisationUnit1"}},
        {"hash", "Sales", "East", "North", {"OrganisationUnit", "OrganisationUnit1", "OrganisationUnit2"}},
        {"", "", "East", "North", {}},
    };
    for (const Case& c : cases) {
        DnDetails& dn = Session().DnDetails;
        dn.HASHEDDNPAN = c.pan;
        dn.OrganizationUnit = c.ou;
        dn.ORGANIZATIONUNITONE = c.ou1;
        dn.ORGANIZATIONUNITTWO = c.ou2;
        std::vector<std::string> expected = twelve;
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        // A rejected flag of 0 is passed in. Every record must carry that flag, the remarks text,
        // the DN details' application ID, the subscriber ID as creator and the type SU.
        const auto list = BuildDnRemarksList("Wrong name", 0);
        EXPECT_EQ(FieldNames(list), expected) << c.pan << "/" << c.ou << "/" << c.ou1 << "/" << c.ou2;
        for (const DnRemark& r : list) {
            EXPECT_EQ(r.ApplicationId, "1234567");
            EXPECT_EQ(r.CreatedBy, "889");
            EXPECT_EQ(r.CreatedType, "SU");
            EXPECT_EQ(r.RejectedFlag, 0);
            EXPECT_EQ(r.Remarks, "Wrong name");
        }
    }
}

TEST_F(DownloadCalls, DownloadRequestCarriesEveryFieldInOrder)
{
    const AddressLookupGuard addresses({[] { return std::optional<std::vector<std::string>>({"127.0.1.1"}); },
                                        [] { return std::vector<std::string> {"127.0.0.1", "192.0.2.7"}; }});
    Session().EncryptionPassword = "pfx-secret";
    const auto certificate = Download(wcf::StringValue("MIICERT"));
    ASSERT_EQ(certificate, "MIICERT");

    const CapturedRequest request = server_.LastRequest();
    // The endpoint path and the quoted SOAPAction are both checked verbatim in the request head.
    EXPECT_NE(request.head.find("POST /DownloadCertService/TavrinDWCFService.svc HTTP/1.1"), std::string::npos);
    EXPECT_NE(request.head.find("SOAPAction: \"http://tempuri.org/ITavrinDWCFService/DownloadCertificate\""),
              std::string::npos);
    const std::string& xml = request.body;
    const char* order[] = {"ns1:TavrinSecurePwd", "ns1:ApplicationID", "ns1:strPKS10", "ns1:objDNINFOREMARKS",
                           "ns1:CMCRequest", "ns1:EncryptionPWD", "ns1:CSPSelected", "ns1:Uploadcertificate",
                           "ns1:strIPAddress", "ns1:strHostdetails"};
    // Each element's first opening tag must lie after the previous one, so one pass proves both
    // presence and order. The first element always lies past offset 0, because the envelope comes
    // before it.
    std::size_t last = 0;
    for (const char* name : order) {
        const auto at = xml.find(std::string("<") + name);
        ASSERT_NE(at, std::string::npos) << name;
        EXPECT_GT(at, last) << name;
        last = at;
    }
    EXPECT_EQ(ElementText(xml, "ns1:TavrinSecurePwd"), "71234567891234567654");
    EXPECT_EQ(ElementText(xml, "ns1:ApplicationID"), "1234567");
    EXPECT_EQ(ElementText(xml, "ns1:strPKS10"), "MIIBCSR");
    EXPECT_EQ(ElementText(xml, "ns1:CMCRequest"), "");
    EXPECT_EQ(ElementText(xml, "ns1:Uploadcertificate"), "");
    EXPECT_EQ(ElementText(xml, "ns1:EncryptionPWD"), "pfx-secret");
    EXPECT_EQ(ElementText(xml, "ns1:CSPSelected"), "SoftHSM");
    // Only the tilde separator is checked, because the host details text depends on the machine
    // running the test.
    EXPECT_NE(ElementText(xml, "ns1:strHostdetails").find('~'), std::string::npos);
    // The session has no PAN and no units, so the download sends only the twelve standard remarks.
    // Each carries rejected flag 1 and empty remarks. An empty REMARKS may be written as an
    // open-close pair or self-closed, so both forms are counted.
    EXPECT_NE(xml.find("<ns1:objDNINFOREMARKS xsi:type=\"ns4:ArrayOfDNINFOREMARKS\">"), std::string::npos);
    EXPECT_EQ(CountOf(xml, "<ns4:DNINFOREMARKS xsi:type=\"ns4:DNINFOREMARKS\">"), 12);
    EXPECT_EQ(CountOf(xml, "<ns4:REJECTEDFLAG>1</ns4:REJECTEDFLAG>"), 12);
    EXPECT_EQ(CountOf(xml, "<ns4:REMARKS></ns4:REMARKS>") + CountOf(xml, "<ns4:REMARKS/>"), 12);
    EXPECT_EQ(CountOf(xml, "<ns4:APPLICATIONID>1234567</ns4:APPLICATIONID>"), 12);
    EXPECT_EQ(CountOf(xml, "<ns4:CREATEDTYPE>SU</ns4:CREATEDTYPE>"), 12);
    // The service's reader takes the members in the contract's order only: a
    // member out of place is dropped without a word.
    EXPECT_NE(xml.find("<ns4:DNINFOREMARKS xsi:type=\"ns4:DNINFOREMARKS\"><ns4:APPLICATIONID>1234567</ns4:APPLICATIONID>"
                       "<ns4:CREATEDBY>889</ns4:CREATEDBY><ns4:CREATEDTYPE>SU</ns4:CREATEDTYPE>"
                       "<ns4:FIELDNAME>UserType</ns4:FIELDNAME><ns4:REJECTEDFLAG>1</ns4:REJECTEDFLAG>"
                       "<ns4:REMARKS/></ns4:DNINFOREMARKS>"),
              std::string::npos)
        << xml;
    EXPECT_EQ(ElementText(xml, "ns1:strIPAddress"), "192.0.2.7");  // not the host name's loopback address
    // Simple values carry no xsi:type.
    EXPECT_EQ(CountOf(xml, "xsi:type=\"xsd:"), 0);

    // After a success the session records the outcome and clears the CSR and the encryption
    // password. A nil ErrorMessage leaves no error recorded. The application number is kept for
    // the later confirmation call.
    EnrolmentSession& s = Session();
    EXPECT_TRUE(s.DownloadSucceeded);
    EXPECT_EQ(s.CsrText, "");
    EXPECT_EQ(s.EncryptionPassword, "");
    EXPECT_FALSE(s.LastDownloadError.has_value());  // ErrorMessage was nil
    EXPECT_EQ(s.ConfirmationApplicationId, 1234567);
    // The confirmation code hides the DN details' application ID.
    ASSERT_EQ(s.ConfirmationCode.size(), 20u);
    // The code's last seven characters are digits, and each is an index into the code itself. For
    // example, a digit '3' picks ConfirmationCode[3]. Reading the indexed characters in turn must
    // spell the application ID.
    const std::string positions = s.ConfirmationCode.substr(13);
    std::string decoded;
    for (char p : positions)
        decoded.push_back(s.ConfirmationCode[static_cast<std::size_t>(p - '0')]);
    EXPECT_EQ(decoded, "1234567");
    // The first log line marks the start of the call, and the last one reports the download.
    const auto log = LoggedMessages();
    EXPECT_EQ(log.front(), "Calling webservice for Certificate generation");
    EXPECT_EQ(log.back(), "Certificate  dowloaded successfully!!!");
}

// From the cases: only an exact "Success" with no error and a value returns something. Text comes
// back as sent, and base64Binary comes back as its decoded bytes. An empty value still sets the
// flag but keeps the CSR and password. "Failure" clears the flag. A nil value, the update-flag
// error, "Success Failure" or lower case leave the flag as it was.
TEST_F(DownloadCalls, DownloadOutcomes)
{
    struct Case {
        const char* name;
        std::string result;          // children after ErrorMessage/ReturnStatus
        std::string status;
        std::string error;
        std::optional<std::string> returned;
        int succeeded;               // -1: unchanged (starts as 7 -> we use a marker below)
        bool cleared;
        const char* logLine;         // last log line, nullptr: the host line
    };
    const std::string updateFlag = "UpdateDB flag is not set or Serial Number is null";
    const Case cases[] = {
        {"text", wcf::StringValue("MIIC"), "Success", "", "MIIC", 1, true, "Certificate  dowloaded successfully!!!"},
        {"bytes", wcf::Base64Value("AAEC"), "Success", "", std::string("\0\1\2", 3), 1, true, nullptr},
        {"empty text", wcf::StringValue(""), "Success", "", std::nullopt, 1, false, nullptr},
        {"empty bytes", wcf::Base64Value(""), "Success", "", std::nullopt, 1, false, nullptr},
        {"absent value", wcf::Nil("WebServiceReturnValue"), "Success", "", std::nullopt, -1, true, nullptr},
        {"update flag", wcf::StringValue("MIIC"), "Success", updateFlag, std::nullopt, -1, true, nullptr},
        {"failure", wcf::StringValue("MIIC"), "Failure", "Invalid %s%n", std::nullopt, 0, true,
         "Certificate Download error : Invalid %s%n"},
        {"both words", wcf::StringValue("MIIC"), "Success Failure", "", std::nullopt, -1, true, nullptr},
        {"lower case", wcf::StringValue("MIIC"), "success", "", std::nullopt, -1, true, nullptr},
    };
    for (const Case& c : cases) {
        // Each case runs once with the flag false and once with it true, so a case that leaves the
        // flag alone can be told apart from one that sets it.
        for (bool before : {false, true}) {
            // Rerunning SetUp restores the fixture's session before every run.
            SetUp();
            Session().DownloadSucceeded = before;
            Session().EncryptionPassword = "pw";
            // A nil ErrorMessage stands for no error, and the expected LastDownloadError is then
            // nullopt. Otherwise it is the text exactly as sent, with format characters such as
            // %s%n passed through untouched.
            const std::string errorElement = c.error.empty() ? wcf::Nil("ErrorMessage") : wcf::Field("ErrorMessage", c.error);
            server_.Respond(LoopbackResponder::Http(wcf::Envelope(
                "DownloadCertificate", errorElement + wcf::Field("ReturnStatus", c.status) + c.result)));
            EXPECT_EQ(CallDownloadCertificate(), c.returned) << c.name;
            const EnrolmentSession& s = Session();
            // -1 means the flag must equal its value before the call; 1 means true and 0 means
            // false.
            EXPECT_EQ(s.DownloadSucceeded, c.succeeded == -1 ? before : c.succeeded == 1) << c.name;
            EXPECT_EQ(s.CsrText.empty(), c.cleared) << c.name;
            EXPECT_EQ(s.EncryptionPassword.empty(), c.cleared) << c.name;
            EXPECT_EQ(s.LastDownloadError, c.error.empty() ? std::nullopt : std::optional(c.error)) << c.name;
            const auto log = LoggedMessages();
            // Where a case gives no final line, the host-details line, recognised by its tilde,
            // must be the last one logged.
            if (c.logLine)
                EXPECT_EQ(log.back(), c.logLine) << c.name;
            else
                EXPECT_NE(log.back().find('~'), std::string::npos) << c.name;  // host line last
        }
    }
}

// WCF sends a byte[] value as base64Binary. Its bytes may be the Base64 text
// of the certificate or the DER certificate itself; the installer takes the
// Base64 text either way.
TEST_F(DownloadCalls, CertificateBytesReachTheInstallerAsBase64Text)
{
    // Issues a real 2048-bit RSA certificate from the test CA. The key is freed at once because
    // only the Base64 certificate text is used afterwards.
    const testcert::TestCa ca;
    EVP_PKEY* key = EVP_RSA_gen(2048);
    const std::string certificate = ca.Issue(key);  // Base64 of the DER
    EVP_PKEY_free(key);
    const auto* text = reinterpret_cast<const unsigned char*>(certificate.data());
    // DER bytes: on the wire their Base64 is the certificate text itself.
    EXPECT_EQ(Download(wcf::Base64Value(certificate)), certificate);
    // The bytes of the Base64 text, encoded once more on the wire.
    EXPECT_EQ(Download(wcf::Base64Value(Base64Encode(text, certificate.size()))), certificate);
    // A DER certificate followed by anything else is not one: kept as sent.
    const auto der = Base64Decode(certificate).value();
    // Appending one zero byte means the decoded bytes are no longer exactly one DER certificate.
    std::string longer(der.begin(), der.end());
    longer += '\0';
    const auto* bytes = reinterpret_cast<const unsigned char*>(longer.data());
    EXPECT_EQ(Download(wcf::Base64Value(Base64Encode(bytes, longer.size()))), longer);
}

TEST_F(DownloadCalls, FailedCallLeavesOutcomeAndClearsRequest)
{
    // Five failure modes: a SOAP fault with 500, an HTML 503, a body that is not XML, no reply at
    // all, and a valid reply cut to 300 bytes. Each must return nullopt and keep the earlier
    // DownloadSucceeded and LastDownloadError, yet still clear the CSR.
    const std::string replies[] = {
        LoopbackResponder::Http(wcf::Fault("boom"), 500),
        LoopbackResponder::Http("<html>Service Unavailable</html>", 503, "text/html"),
        LoopbackResponder::Http("garbage <<<"),
        "",  // connection dropped without a word
        LoopbackResponder::Http(wcf::Envelope("DownloadCertificate", wcf::Result("", "Success", wcf::StringValue("MIIC")))).substr(0, 300),
    };
    for (const std::string& reply : replies) {
        SetUp();
        Session().DownloadSucceeded = true;
        Session().LastDownloadError = "earlier";
        server_.Respond(reply);
        EXPECT_EQ(CallDownloadCertificate(), std::nullopt);
        EXPECT_TRUE(Session().DownloadSucceeded);
        EXPECT_EQ(Session().LastDownloadError, "earlier");
        EXPECT_EQ(Session().CsrText, "");
    }
}

TEST_F(DownloadCalls, ServerHangingUpWhileWeSendIsAFailedCall)
{
    // The responder closes on connect, so sending this body fails partway through.
    Session().CsrText.assign(8 * 1024 * 1024, 'A');  // more than the socket buffers take
    server_.HangUpOnConnect();
    EXPECT_EQ(CallDownloadCertificate(), std::nullopt);  // and no SIGPIPE
    EXPECT_EQ(Session().CsrText, "");
}

// An empty application ID cannot be parsed as a number, so the call stops before connecting. No
// request reaches the responder, the flag turns false, an error text is recorded and the CSR is
// still cleared.
TEST_F(DownloadCalls, ApplicationIdThatIsNoNumberStopsTheDownload)
{
    Session().DnDetails.ApplicationID = "";
    Session().DownloadSucceeded = true;
    EXPECT_EQ(CallDownloadCertificate(), std::nullopt);
    EXPECT_TRUE(server_.Requests().empty());
    EXPECT_FALSE(Session().DownloadSucceeded);
    EXPECT_FALSE(Session().LastDownloadError.value_or("").empty());
    EXPECT_EQ(Session().CsrText, "");
}

// The key is copied from the raw reply text, so "&amp;" stays escaped in the stored key. Only the
// "Encryption Certificate" type sets the key. A non-empty ErrorMessage, or an empty or nil value,
// gives an empty key. Any other type leaves the key untouched.
TEST_F(DownloadCalls, EncryptionKeyTakenFromRawReply)
{
    struct Case {
        const char* type;
        std::string reply;
        std::string key;
    } cases[] = {
        {"Encryption Certificate", wcf::Result("", "Success", wcf::StringValue("MIIK&amp;X")), "MIIK&amp;X"},
        {"Encryption Certificate", wcf::Result("Failure elsewhere", "Success", wcf::StringValue("MIIK")), ""},
        {"Encryption Certificate", wcf::Result("", "Success", ""), ""},
        {"Encryption Certificate", wcf::Result("", "Success"), ""},  // i:nil value
        {"Signature Certificate", wcf::Result("", "Success", wcf::StringValue("MIIK")), "untouched"},
    };
    for (const Case& c : cases) {
        SetUp();
        Session().DnDetails.CertificateTypeDescription = c.type;
        Session().EncryptionKeyText = "untouched";
        server_.Respond(LoopbackResponder::Http(wcf::Envelope("DownloadCertificate", c.reply)));
        CallDownloadCertificate();
        EXPECT_EQ(Session().EncryptionKeyText, c.key) << c.type << " " << c.reply;
    }
}

// The service answers DownloadCertificate only once the certificate is
// issued, which may take longer than the other calls' receive limit (60 s);
// the download waits as long as the whole exchange may take (300 s). Every
// limit and the delay are scaled down by the same factor: 75 s become 0.75 s.
TEST_F(DownloadCalls, SlowAuthorityStillDeliversTheCertificate)
{
    // With a scale of 0.01, the download's 300 s limit becomes 3 s and the other calls' 60 s
    // becomes 0.6 s, so the 750 ms delay falls between the two limits.
    SetServiceTimeScaleForTesting(0.01);
    server_.DelayAnswers(std::chrono::milliseconds(750));
    EXPECT_EQ(Download(wcf::StringValue("MIICERT")), "MIICERT");
    EXPECT_TRUE(Session().DownloadSucceeded);

    // The other calls keep the shorter limit: the same wait is too long there.
    server_.Respond(LoopbackResponder::Http(wcf::Envelope("DownloadConfirmation", wcf::Result("", "Success"))));
    // The 750 ms delay still applies here and outlasts the 0.6 s receive limit, so the
    // confirmation gets no answer and returns empty text.
    EXPECT_EQ(CallDownloadConfirmation(), "");
}

// Only a status of exactly "Success" returns "Success". Any other status returns the error text,
// and the failure line logs that text. Every request must send the prepared code in the
// secure-password element ahead of the application ID.
TEST_F(DownloadCalls, ConfirmationSendsPreparedValues)
{
    Session().ConfirmationCode = "12345678901234567123";
    Session().ConfirmationApplicationId = 1234567;
    struct Case {
        std::string status;
        std::string error;
        std::string returned;
        std::string logLine;
    } cases[] = {
        {"Success", "", "Success", "Certificate repaired successfully!!!"},
        {"Success Failure", "Mixed", "Mixed", "Certificate repairing failed - Mixed"},
        {"Failure", "Already confirmed", "Already confirmed", "Certificate repairing failed - Already confirmed"},
        {"", "", "", "Certificate repairing failed - "},
    };
    for (const Case& c : cases) {
        server_.Respond(LoopbackResponder::Http(wcf::Envelope("DownloadConfirmation", wcf::Result(c.error, c.status))));
        EXPECT_EQ(CallDownloadConfirmation(), c.returned);
        EXPECT_EQ(LoggedMessages().back(), c.logLine);
        const std::string xml = server_.LastRequest().body;
        EXPECT_EQ(ElementText(xml, "ns1:TavrinSecurePassword"), "12345678901234567123");
        EXPECT_EQ(ElementText(xml, "ns1:ApplicationID"), "1234567");
        EXPECT_LT(xml.find("ns1:TavrinSecurePassword"), xml.find("ns1:ApplicationID"));
    }
    // A dropped connection also returns empty text and logs the failure line with nothing after
    // the dash.
    server_.Respond("");
    EXPECT_EQ(CallDownloadConfirmation(), "");
    EXPECT_EQ(LoggedMessages().back(), "Certificate repairing failed - ");
}

TEST_F(DownloadCalls, RejectionSendsRemarkOnEveryRecord)
{
    server_.Respond(LoopbackResponder::Http(wcf::Envelope("SubscriberReject", wcf::Result("", "Success"))));
    // The wide remark is sent as UTF-8: é and € become their UTF-8 bytes, and the unpaired
    // surrogate becomes the replacement character.
    EXPECT_EQ(CallSubscriberReject(L"Wrong name \u00e9\u20ac\xD800"), "Success");
    const std::string xml = server_.LastRequest().body;
    // The rejection's element order is application ID, then the remarks array, then the secure
    // password, which differs from the download request.
    EXPECT_LT(xml.find("<ns1:ApplicationID>1234567</ns1:ApplicationID>"), xml.find("<ns1:objDNINFOREMARKS"));
    EXPECT_LT(xml.find("<ns1:objDNINFOREMARKS"), xml.find("<ns1:TavrinSecurePwd>71234567891234567654<"));
    EXPECT_EQ(CountOf(xml, "<ns4:REMARKS>Wrong name \xC3\xA9\xE2\x82\xAC\xEF\xBF\xBD</ns4:REMARKS>"), 12);
    // A rejection marks every record with flag 0, where the download uses 1.
    EXPECT_EQ(CountOf(xml, "<ns4:REJECTEDFLAG>0</ns4:REJECTEDFLAG>"), 12);
    // CertificateType is the twelfth of the standard fields. Its record is matched whole, which
    // pins the member order as well as the values.
    EXPECT_NE(xml.find("<ns4:DNINFOREMARKS xsi:type=\"ns4:DNINFOREMARKS\"><ns4:APPLICATIONID>1234567</ns4:APPLICATIONID>"
                       "<ns4:CREATEDBY>889</ns4:CREATEDBY><ns4:CREATEDTYPE>SU</ns4:CREATEDTYPE>"
                       "<ns4:FIELDNAME>CertificateType</ns4:FIELDNAME><ns4:REJECTEDFLAG>0</ns4:REJECTEDFLAG>"
                       "<ns4:REMARKS>Wrong name \xC3\xA9\xE2\x82\xAC\xEF\xBF\xBD</ns4:REMARKS></ns4:DNINFOREMARKS>"),
              std::string::npos)
        << xml;

    // Only "Failure" yields its error text. An unknown status, a fault or no reply at all each
    // give empty text.
    const struct {
        std::string reply;
        std::string returned;
    } outcomes[] = {
        {LoopbackResponder::Http(wcf::Envelope("SubscriberReject", wcf::Result("Already rejected", "Failure"))),
         "Already rejected"},
        {LoopbackResponder::Http(wcf::Envelope("SubscriberReject", wcf::Result("x", "Pending"))), ""},
        {LoopbackResponder::Http(wcf::Fault("no")), ""},
        {"", ""},
    };
    for (const auto& o : outcomes) {
        server_.Respond(o.reply);
        EXPECT_EQ(CallSubscriberReject(L"r"), o.returned);
    }
}

}  // namespace
