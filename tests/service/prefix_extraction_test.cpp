// The two texts read from the raw reply rather than through the deserialiser
// (the Aadhaar number, an element outside the contract, and the PKCS#12 text
// of an encryption certificate) end at the end tag of the element actually
// found, whatever prefix the service wrote: prefixes carry no meaning.
#include <gtest/gtest.h>

#include "service/DownloadCalls.h"
#include "service/LoginCalls.h"
#include "service/XmlElementText.h"
#include "tests/service/ServiceFixture.h"
#include "tests/service/WcfReplies.h"

namespace {

using PrefixExtraction = ServiceTest;

TEST_F(PrefixExtraction, TextsEndAtTheirOwnEndTagWhateverThePrefix)
{
    // The PKCS#12 text as a service sends it: Base64 with a character
    // reference for the line break, left raw here.
    const std::string pfxText = "MIIK+/AB&#xD;\nCDE=";
    const struct {
        const char* form;
        std::string prefix;   // of the data-contract namespace in the whole reply
        std::string unknown;  // the element outside the contract in DCApplication
        std::string aadhaar;  // what the Aadhaar row shows
    } cases[] = {
        {"a:", "a", "<a:AadhaarNumber>XXXXXXXX1234</a:AadhaarNumber>", "XXXXXXXX1234"},
        {"d4p1:", "d4p1", "<d4p1:AadhaarNumber>XXXXXXXX1234</d4p1:AadhaarNumber>", "XXXXXXXX1234"},
        {"other prefix on the element", "d4p1",
         "<c:AadhaarNumber xmlns:c=\"urn:tavrin:identity\">XXXXXXXX1234<a:Note xmlns:a=\"urn:n\">seen</a:Note>"
         "</c:AadhaarNumber>",
         "XXXXXXXX1234<a:Note xmlns:a=\"urn:n\">seen</a:Note>"},
        {"no prefix", "", "<AadhaarNumber>XXXXXXXX1234</AadhaarNumber>", "XXXXXXXX1234"},
        {"default namespace", "",
         "<AadhaarNumber xmlns=\"urn:tavrin:identity\"><AadhaarNumber>inner</AadhaarNumber>&amp;1234</AadhaarNumber>\n",
         "<AadhaarNumber>inner</AadhaarNumber>&amp;1234"},
    };
    for (const auto& c : cases) {
        SetUp();
        const std::string& p = c.prefix;
        server_.Respond(LoopbackResponder::Http(wcf::Envelope(
            "FetchDNDetails",
            wcf::Result("", "Success",
                        wcf::ApplicationValue(wcf::Field("ApplicationID", "2345678", p) +
                                                  wcf::Field("CertificateTypeDescription", "Encryption", p) +
                                                  c.unknown + wcf::Field("HASHAADHAAR", "aad#", p),
                                              p),
                        p),
            p)));
        ASSERT_EQ(CallFetchDNDetails(2345678, "code"), "Success") << c.form;
        EXPECT_EQ(Session().DnDetails.CertificateTypeDescription, "Encryption") << c.form;
        EXPECT_EQ(Session().DnDetails.HASHAADHAAR, "aad#") << c.form;
        EXPECT_EQ(Session().AnyItemText, c.aadhaar) << c.form;

        server_.Respond(LoopbackResponder::Http(
            wcf::Envelope("DownloadCertificate", wcf::Result("", "Success", wcf::StringValue(pfxText, p), p), p)));
        EXPECT_EQ(CallDownloadCertificate(), "MIIK+/AB\r\nCDE=") << c.form;
        EXPECT_EQ(Session().EncryptionKeyText, pfxText) << c.form;
    }
}

TEST(ElementContent, EdgesOfTheElementText)
{
    const struct {
        const char* element;
        const char* content;
    } cases[] = {
        {"<x:A>t</x:A>", "t"},
        {"<x:A a=\"1\">t</x:A >  \n", "t"},
        {"<x:A/>", ""},
        {"<x:A>t<x:A/>u</x:A>", "t<x:A/>u"},
        {"<x:A>t</x:AB></x:A>", "t</x:AB>"},
        {"<x:A>t</y:A>", "t</y:A>"},  // no matching end tag: to the end
        {"text only", "text only"},
        // End tags inside comments and CDATA sections are text.
        {"<x:A>t<!-- </x:A> -->u</x:A>", "t<!-- </x:A> -->u"},
        {"<x:A><![CDATA[</x:A>]]></x:A>", "<![CDATA[</x:A>]]>"},
        {"<x:A><?pi </x:A>?>t</x:A>", "<?pi </x:A>?>t"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ElementContent(c.element), c.content) << c.element;

    const std::string xml = "<r i:type=\"a:WebServiceReturnValue\"><WebServiceReturnValueX/><d:WebServiceReturnValue>";
    EXPECT_EQ(FindStartTag(xml, "WebServiceReturnValue"), xml.find("<d:"));
    EXPECT_EQ(FindStartTag("<r>WebServiceReturnValue</r>", "WebServiceReturnValue"), std::string::npos);
    EXPECT_EQ(FindStartTag("<r></a:AadhaarNumber><:AadhaarNumber/>", "AadhaarNumber"), std::string::npos);

    // A start tag written inside a comment, CDATA section or processing
    // instruction is not where the element starts.
    const std::string hidden =
        "<r><!-- <a:AadhaarNumber>1</a:AadhaarNumber> --><![CDATA[<AadhaarNumber>]]><?p <AadhaarNumber>?>"
        "<b:AadhaarNumber>2</b:AadhaarNumber></r>";
    EXPECT_EQ(FindStartTag(hidden, "AadhaarNumber"), hidden.find("<b:"));
}

}  // namespace
