// The two texts read from the raw reply rather than through the deserialiser
// (the Aadhaar number, an element outside the contract, and the PKCS#12 text
// of an encryption certificate) end at the end tag of the element actually
// found, whatever prefix the service wrote: prefixes carry no meaning.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "service/DownloadCalls.h"
#include "service/LoginCalls.h"
#include "service/ReplyXml.h"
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

// Markup inside and around the two elements read as XML reads it, through
// the proxy: attribute values holding ">" or "/>", CDATA sections and
// comments. (A nested element whose attribute value holds "/>" is read
// right by the text cut, see below, but the deserialiser loses its place in
// such an unknown element.)
TEST_F(PrefixExtraction, MarkupInTheElementsIsReadAsXmlReadsIt)
{
    const std::string typed = " i:type=\"b:string\" xmlns:b=\"http://www.w3.org/2001/XMLSchema\"";
    const struct {
        const char* form;
        std::string value;     // the WebServiceReturnValue element of the download reply
        std::string keyText;   // what EncryptionKeyText holds
        std::string unknown;   // the element outside the contract in DCApplication
        std::string aadhaar;   // what the Aadhaar row shows
    } cases[] = {
        {"attribute value holding \">\"",
         "<a:WebServiceReturnValue x=\"1>2\"" + typed + ">MIIK+/AB==</a:WebServiceReturnValue>", "MIIK+/AB==",
         "<a:AadhaarNumber x=\"1>2\">XXXXXXXX1234</a:AadhaarNumber>", "XXXXXXXX1234"},
        {"attribute value holding \"/>\"",
         "<a:WebServiceReturnValue" + typed + " y='/>'>MIIK+/AB==</a:WebServiceReturnValue>", "MIIK+/AB==",
         "<a:AadhaarNumber c=\"/>\">XXXXXXXX1234</a:AadhaarNumber>", "XXXXXXXX1234"},
        {"CDATA section and comment",
         "<a:WebServiceReturnValue" + typed + ">MIIK<!-- </a:WebServiceReturnValue> --><![CDATA[+/AB]]>==" +
             "</a:WebServiceReturnValue>",
         "MIIK<!-- </a:WebServiceReturnValue> --><![CDATA[+/AB]]>==",
         "<a:AadhaarNumber>XXXX<!-- </a:AadhaarNumber> --><![CDATA[</a:AadhaarNumber>]]>1234</a:AadhaarNumber>",
         "XXXX<!-- </a:AadhaarNumber> --><![CDATA[</a:AadhaarNumber>]]>1234"},
    };
    for (const auto& c : cases) {
        SetUp();
        server_.Respond(LoopbackResponder::Http(wcf::Envelope(
            "FetchDNDetails",
            wcf::Result("", "Success",
                        wcf::ApplicationValue(wcf::Field("ApplicationID", "2345678") +
                                              wcf::Field("CertificateTypeDescription", "Encryption") + c.unknown +
                                              wcf::Field("HASHAADHAAR", "aad#"))))));
        ASSERT_EQ(CallFetchDNDetails(2345678, "code"), "Success") << c.form;
        EXPECT_EQ(Session().DnDetails.HASHAADHAAR, "aad#") << c.form;
        EXPECT_EQ(Session().AnyItemText, c.aadhaar) << c.form;

        // Every attempt reads the same reply the same way.
        for (int attempt = 0; attempt < 2; ++attempt) {
            server_.Respond(
                LoopbackResponder::Http(wcf::Envelope("DownloadCertificate", wcf::Result("", "Success", c.value))));
            EXPECT_TRUE(CallDownloadCertificate().has_value()) << c.form;
            EXPECT_EQ(Session().EncryptionKeyText, c.keyText) << c.form;
        }
    }
}

// A reply declared ISO-8859-1 is converted by the deserialiser: it is read,
// its Latin-1 text arriving as UTF-8, and the raw texts are cut from it.
TEST_F(PrefixExtraction, AReplyDeclaredLatin1IsReadEndToEnd)
{
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
    server_.Respond(LoopbackResponder::Http(
        declaration +
        wcf::Envelope("FetchDNDetails",
                      wcf::Result("", "Success",
                                  wcf::ApplicationValue(wcf::Field("ApplicationID", "2345678") +
                                                        wcf::Field("CommonName", "Jos\xE9 M\xFCller") +
                                                        wcf::Field("CertificateTypeDescription", "Encryption") +
                                                        wcf::Field("AadhaarNumber", "XXXXXXXX1234"))))));
    ASSERT_EQ(CallFetchDNDetails(2345678, "code"), "Success");
    EXPECT_EQ(Session().DnDetails.CommonName, "Jos\xC3\xA9 M\xC3\xBCller");
    EXPECT_EQ(Session().AnyItemText, "XXXXXXXX1234");

    server_.Respond(LoopbackResponder::Http(
        declaration +
        wcf::Envelope("DownloadCertificate", wcf::Result("", "Success", wcf::StringValue("MIIK+/&#xD;\nAB==")))));
    EXPECT_EQ(CallDownloadCertificate(), "MIIK+/\r\nAB==");
    EXPECT_EQ(Session().EncryptionKeyText, "MIIK+/&#xD;\nAB==");
}

// The text is cut where the parser says the start tag ends and the end tag
// begins, so markup is read as XML reads it: ">" and "/>" inside attribute
// values, end tags inside comments, CDATA sections and processing
// instructions.
TEST(ReplyXml, ElementTextIsCutWhereXmlSaysTheTagsAre)
{
    const struct {
        const char* xml;
        const char* name;  // local name; empty: the root element
        std::optional<std::string> text;
    } cases[] = {
        {"<x:A>t</x:A>", "", "t"},
        {"<x:A a=\"1\">t</x:A >  \n", "", "t"},
        {"<x:A/>", "", ""},
        {"<x:A>t<x:A/>u</x:A>", "", "t<x:A/>u"},
        {"<x:A>t<x:A>v</x:A>u</x:A>", "A", "t<x:A>v</x:A>u"},
        {"<x:A>t<!-- </x:A> -->u</x:A>", "", "t<!-- </x:A> -->u"},
        {"<x:A><![CDATA[</x:A>]]></x:A>", "", "<![CDATA[</x:A>]]>"},
        {"<x:A><?pi </x:A>?>t</x:A>", "", "<?pi </x:A>?>t"},
        {"<a:V x=\"1>2\">TEXT</a:V>", "V", "TEXT"},
        {"<r><a:V x='a>b' y=\"/>\">MIIK&#xD;</a:V></r>", "V", "MIIK&#xD;"},
        {"<a:V><b c=\"/>\">in</b>out</a:V>", "V", "<b c=\"/>\">in</b>out"},
        {"<r><a:V><![CDATA[x]]><!-- y -->z</a:V><a:V>second</a:V></r>", "V", "<![CDATA[x]]><!-- y -->z"},
        // The first element of that local name, not a name in text, in a
        // longer name, behind an empty prefix or inside markup that is not a tag.
        {"<r i:type=\"a:V\"><VX/>V<:V/><!-- <a:V>1</a:V> --><![CDATA[<V>]]><?p <V>?><d:V>2</d:V></r>", "V", "2"},
        {"<r>V</r>", "V", std::nullopt},
        // Not XML: no text at all.
        {"<x:A>t</x:AB></x:A>", "", std::nullopt},
        {"<x:A>t</y:A>", "", std::nullopt},
        {"text only", "", std::nullopt},
        {"<x:A>t", "", std::nullopt},
    };
    for (const auto& c : cases) {
        const ReplyXml read = ReadReplyXml(c.xml, c.name);
        EXPECT_EQ(read.Text, c.text) << c.xml;
        EXPECT_EQ(read.WellFormed, c.text.has_value() || std::string_view(c.xml) == "<r>V</r>") << c.xml;
    }
}

}  // namespace
