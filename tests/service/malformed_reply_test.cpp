// A reply that is not well-formed XML fails the call it answers, through each
// call's own failure path, however lenient the deserialiser is about it; the
// forms a real WCF host writes (other prefixes, character references, the
// predefined entities, CDATA, multibyte UTF-8) are still read.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "service/DownloadCalls.h"
#include "service/LoginCalls.h"
#include "tests/service/ServiceFixture.h"
#include "tests/service/WcfReplies.h"

namespace {

using MalformedReply = ServiceTest;

// Texts that make a reply ill-formed wherever they stand in element content.
const struct {
    const char* what;
    std::string text;
} kBadTexts[] = {
    {"undefined entity", "&foo;"},
    {"ampersand without a reference", "R&D"},
    {"reference without its semicolon", "&amp"},
    {"overlong UTF-8 for '/'", "\xC0\xAF"},
    {"overlong three-byte form", "\xE0\x80\xAF"},
    {"UTF-8 surrogate", "\xED\xA0\x80"},
    {"beyond U+10FFFF", "\xF4\x90\x80\x80"},
    {"stray continuation byte", "\x80"},
    {"byte never in UTF-8", "\xFF"},
    {"truncated sequence", "\xE2\x82"},
    {"C0 control", "a\x01z"},
    {"NUL", std::string("a\0z", 3)},
    {"U+FFFE", "\xEF\xBF\xBE"},
    {"character reference to a control", "&#1;"},
    {"character reference to a surrogate", "&#xD800;"},
    {"character reference beyond U+10FFFF", "&#x110000;"},
    {"decimal reference with a hex digit", "&#1a;"},
    // Well-formed, but the deserialiser reads only six characters after the
    // "&": the rest and the ";" would stay in the value ("&#0000066;" reads
    // as U+0006 followed by "6;").
    {"character reference of seven characters", "&#x1D11E;"},
    {"decimal reference of seven characters", "&#119070;"},
    {"reference with leading zeros", "&#0000066;"},
    // Markup the deserialiser would copy into the value.
    {"stray less-than", "a < b"},
    {"less-than before blanks and a name", "<\r\n(x>"},
    {"end tag of another element", "</faulter>"},
    {"element left open", "<b>"},
    {"attribute without a value", "<b c/>"},
    {"attribute value unquoted", "<b c=1/>"},
    {"less-than in an attribute value", "<b c=\"<\"/>"},
    {"tag name starting with a digit", "<1b/>"},
    {"comment left open", "<!-- x"},
    {"double hyphen in a comment", "<!-- a -- b -->"},
    {"comment ending in a hyphen", "<!-- a --->"},
    {"processing instruction without a target", "<?\n<<?>"},
    {"processing instruction left open", "<?pi x"},
    {"processing instruction with text against its target", "<?pi!x?>"},
    {"declaration inside the body", "<?xml version=\"1.0\"?>"},
    {"reserved target in other case", "<?XML x?>"},
};

std::string LoginReply(const std::string& status)
{
    return LoopbackResponder::Http(wcf::Envelope("ValidateLogin", wcf::Result("", status)));
}

TEST_F(MalformedReply, EveryCallFailsOnAReplyThatIsNotXml)
{
    for (const auto& bad : kBadTexts) {
        SCOPED_TRACE(bad.what);

        // Login: the status word itself is intact, the reply is not.
        SetUp();
        server_.Respond(LoginReply("Success" + bad.text));
        EXPECT_EQ(CallValidateLogin("1234567", "chal", "", "code"), "");

        // DN details: nothing of the reply reaches the session.
        SetUp();
        Session().DnDetails.CommonName = "before";
        server_.Respond(LoopbackResponder::Http(wcf::Envelope(
            "FetchDNDetails",
            wcf::Result("", "Success",
                        wcf::ApplicationValue(wcf::Field("CommonName", "JOHN" + bad.text) +
                                              wcf::Field("AadhaarNumber", "XXXX1234") +
                                              wcf::Field("HASHAADHAAR", "aad"))))));
        EXPECT_EQ(CallFetchDNDetails(1234567, "code"), "");
        EXPECT_EQ(Session().DnDetails.CommonName, "before");
        EXPECT_EQ(Session().DnDetails.HASHAADHAAR, "");
        EXPECT_EQ(Session().AnyItemText, "");

        // Download of an encryption certificate: no certificate, no PKCS#12
        // text, the outcome of an earlier attempt left as it was.
        SetUp();
        EnrolmentSession& s = Session();
        s.DnDetails.ApplicationID = "1234567";
        s.DnDetails.CertificateTypeDescription = "Encryption Certificate";
        s.CsrText = "MIIBCSR";
        s.EncryptionKeyText = "earlier";
        s.DownloadSucceeded = false;
        server_.Respond(LoopbackResponder::Http(
            wcf::Envelope("DownloadCertificate", wcf::Result("", "Success", wcf::StringValue("MIIK" + bad.text)))));
        EXPECT_EQ(CallDownloadCertificate(), std::nullopt);
        EXPECT_EQ(s.EncryptionKeyText, "");
        EXPECT_FALSE(s.DownloadSucceeded);
        EXPECT_EQ(s.CsrText, "");

        // Confirmation: counted as failed, so nothing is reported delivered.
        server_.Respond(LoopbackResponder::Http(wcf::Envelope("DownloadConfirmation", wcf::Result("", "Success" + bad.text))));
        EXPECT_EQ(CallDownloadConfirmation(), "");
        EXPECT_EQ(LoggedMessages().back(), "Certificate repairing failed - ");

        // Rejection: undecided.
        server_.Respond(LoopbackResponder::Http(wcf::Envelope("SubscriberReject", wcf::Result("", "Success" + bad.text))));
        EXPECT_EQ(CallSubscriberReject(L"Wrong name"), "");
    }
}

TEST_F(MalformedReply, DeclarationsTheReplyCannotHonourFailTheCall)
{
    const std::string body = wcf::Envelope("ValidateLogin", wcf::Result("", "Success"));
    const struct {
        const char* what;
        std::string reply;
    } cases[] = {
        {"document type defining an entity",
         "<?xml version=\"1.0\"?><!DOCTYPE s:Envelope [<!ENTITY ok \"Success\">]>" +
             wcf::Envelope("ValidateLogin", wcf::Result("", "&ok;"))},
        {"non-ASCII text declared US-ASCII",
         "<?xml version=\"1.0\" encoding=\"us-ascii\"?>" +
             wcf::Envelope("ValidateLogin", wcf::Result("Jos\xC3\xA9", "Success"))},
        // ISO-8859-1 in forms the deserialiser does not see, so that it would
        // read the Latin-1 bytes as UTF-8.
        {"Latin-1 text declared ISO-8859-1 with blanks around the equals sign",
         "<?xml version=\"1.0\" encoding = \"ISO-8859-1\"?>" +
             wcf::Envelope("ValidateLogin", wcf::Result("Jos\xE9", "Success"))},
        {"Latin-1 text declared ISO-8859-1 after a UTF-8 byte-order mark",
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" +
             wcf::Envelope("ValidateLogin", wcf::Result("Jos\xE9", "Success"))},
        {"an encoding name the parser does not know", "<?xml version=\"1.0\" encoding=\"latin1\"?>" + body},
        {"UTF-16, which the deserialiser does not read",
         std::string("\xFF\xFE<\0s\0:\0E\0n\0v\0e\0l\0o\0p\0e\0/\0>\0", 28)},
        {"an encoding the client does not read", "<?xml version=\"1.0\" encoding=\"EBCDIC-US\"?>" + body},
        {"unterminated CDATA section", wcf::Envelope("ValidateLogin", wcf::Result("<![CDATA[x", "Success"))},
    };
    for (const auto& c : cases) {
        SetUp();
        server_.Respond(LoopbackResponder::Http(c.reply));
        EXPECT_EQ(CallValidateLogin("1234567", "chal", "", "code"), "") << c.what;
    }
}

// A length the client must not believe fails the call at once, whatever the
// status: nothing is allocated for it and no wait for bytes that never come.
TEST_F(MalformedReply, AnImpossibleContentLengthFailsTheCall)
{
    const std::string body = wcf::Envelope("ValidateLogin", wcf::Result("", "Success"));
    for (const char* status : {"200 OK", "501 Internal Server Error", "500 Internal Server Error"}) {
        for (const char* length : {"-200", "-1", "18446744073709551615", "99999999999999999999999", "17000000"}) {
            SCOPED_TRACE(std::string(status) + ", Content-Length: " + length);
            SetUp();
            server_.Respond(std::string("HTTP/1.1 ") + status + "\r\nContent-Type: text/xml; charset=utf-8\r\n" +
                            "Content-Length: " + length + "\r\nConnection: close\r\n\r\n" + body);
            const auto started = std::chrono::steady_clock::now();
            EXPECT_EQ(CallValidateLogin("1234567", "chal", "", "code"), "");
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        }
    }
}

TEST_F(MalformedReply, WhatAWcfHostWritesIsStillRead)
{
    const struct {
        const char* what;
        std::string prolog;  // before the envelope
        std::string prefix;  // of the data-contract namespace
        std::string written;
        std::string read;
    } cases[] = {
        {"predefined entities", "", "a", "A&amp;B &lt;C&gt; &quot;D&quot; &apos;E&apos;", "A&B <C> \"D\" 'E'"},
        {"character references", "", "a", "&#x4A;&#79;&#x48;N&#xe9;&#x20AC;", "JOHN\xC3\xA9\xE2\x82\xAC"},
        {"character references of six characters", "", "a", "&#65536;&#x0041;&#00066;",
         "\xF0\x90\x80\x80" "AB"},
        {"CDATA with markup characters", "", "a", "<![CDATA[R&D <Unit> &foo;]]>", "R&D <Unit> &foo;"},
        {"comment holding an ampersand", "", "a", "JOHN<!-- &nbsp; -->", "JOHN"},
        {"processing instructions", "", "a", "JO<?pi?>H<?pi-2 a ? b?>N", "JOHN"},
        {"multibyte UTF-8", "", "a", "Jos\xC3\xA9 \xE0\xA4\xB0\xE0\xA4\xBE\xE0\xA4\xAE \xF0\x9F\x98\x80",
         "Jos\xC3\xA9 \xE0\xA4\xB0\xE0\xA4\xBE\xE0\xA4\xAE \xF0\x9F\x98\x80"},
        {"tab, line breaks and DEL", "", "a", "A\tB\nC\x7F", "A\tB\nC\x7F"},
        {"declaration and byte-order mark", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>", "a",
         "Jos\xC3\xA9", "Jos\xC3\xA9"},
        {"ASCII text declared ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "a",
         "ASHA &#xe9;", "ASHA \xC3\xA9"},
        {"Latin-1 text declared ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "a",
         "Jos\xE9 \xC5\xBF", "Jos\xC3\xA9 \xC3\x85\xC2\xBF"},
        {"ASCII text declared US-ASCII", "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>", "a", "ASHA &#xe9;",
         "ASHA \xC3\xA9"},
        {"other prefix", "", "d4p1", "A&amp;B", "A&B"},
        {"no prefix", "", "", "A&amp;B", "A&B"},
    };
    for (const auto& c : cases) {
        SetUp();
        const std::string& p = c.prefix;
        server_.Respond(LoopbackResponder::Http(
            c.prolog + wcf::Envelope("FetchDNDetails",
                                     wcf::Result("", "Success",
                                                 wcf::ApplicationValue(wcf::Field("CommonName", c.written, p), p), p),
                                     p)));
        ASSERT_EQ(CallFetchDNDetails(1234567, "code"), "Success") << c.what;
        EXPECT_EQ(Session().DnDetails.CommonName, c.read) << c.what;
    }

    // The PKCS#12 text of an encryption certificate keeps its references raw.
    SetUp();
    Session().DnDetails.ApplicationID = "1234567";
    Session().DnDetails.CertificateTypeDescription = "Encryption Certificate";
    server_.Respond(LoopbackResponder::Http(
        wcf::Envelope("DownloadCertificate", wcf::Result("", "Success", wcf::StringValue("MIIK+/&#xD;\nAB==")))));
    EXPECT_EQ(CallDownloadCertificate(), "MIIK+/\r\nAB==");
    EXPECT_EQ(Session().EncryptionKeyText, "MIIK+/&#xD;\nAB==");
}

// Every form of character reference a sender may write (hexadecimal in either
// case, decimal, leading zeros) for characters across the planes: the value
// read is the character written, or the call fails. Never a value with part
// of the reference left in it.
TEST_F(MalformedReply, EveryCharacterReferenceIsReadAsWrittenOrRefused)
{
    const char32_t characters[] = {0x9, 0xA, 0xD, 0x41, 0x7F, 0xE9, 0x7FF, 0x800, 0x20AC, 0xFFFD, 0x10000, 0x1D11E,
                                   0x10FFFF};
    const auto utf8 = [](char32_t c) {
        std::string out;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        return out;
    };
    int read = 0, refused = 0;
    for (char32_t c : characters) {
        for (const char form : {'X', 'x', 'u'}) {
            char digits[16];
            const auto value = static_cast<unsigned>(c);
            if (form == 'X')
                std::snprintf(digits, sizeof digits, "%X", value);
            else if (form == 'x')
                std::snprintf(digits, sizeof digits, "%x", value);
            else
                std::snprintf(digits, sizeof digits, "%u", value);
            for (int zeros = 0; zeros <= 3; ++zeros) {
                const std::string reference =
                    std::string("&#") + (form == 'u' ? "" : "x") + std::string(zeros, '0') + digits + ";";
                SCOPED_TRACE(reference);
                SetUp();
                Session().DnDetails.CommonName = "before";
                server_.Respond(LoopbackResponder::Http(wcf::Envelope(
                    "FetchDNDetails",
                    wcf::Result("", "Success", wcf::ApplicationValue(wcf::Field("CommonName", "A" + reference + "Z"))))));
                if (CallFetchDNDetails(1234567, "code") == "Success") {
                    EXPECT_EQ(Session().DnDetails.CommonName, "A" + utf8(c) + "Z");
                    ++read;
                } else {
                    EXPECT_EQ(Session().DnDetails.CommonName, "before");
                    ++refused;
                }
            }
        }
    }
    // The short forms, which are what senders write, are read.
    EXPECT_GT(read, refused);
}

// A response whose header arrives in pieces (as a proxy may pass it on) is
// read as the service sent it: the check and the raw cuts see the body alone.
TEST_F(MalformedReply, AResponseArrivingInPiecesIsReadWhole)
{
    const std::string fetch = LoopbackResponder::Http(wcf::Envelope(
        "FetchDNDetails", wcf::Result("", "Success",
                                      wcf::ApplicationValue(wcf::Field("CommonName", "ASHA RAO") +
                                                            wcf::Field("AadhaarNumber", "XXXXXXXX4321")))));
    const std::size_t headEnd = fetch.find("\r\n\r\n");
    const std::vector<std::size_t> cutsOfTheHeader[] = {
        {5, 20, headEnd - 3, headEnd + 2, headEnd + 9},
        {headEnd + 1},
        {headEnd + 4, headEnd + 6},
    };
    for (const auto& cuts : cutsOfTheHeader) {
        SetUp();
        server_.CutAnswersAt(cuts);
        server_.Respond(fetch);
        ASSERT_EQ(CallFetchDNDetails(1234567, "code"), "Success");
        EXPECT_EQ(Session().DnDetails.CommonName, "ASHA RAO");
        EXPECT_EQ(Session().AnyItemText, "XXXXXXXX4321");

        SetUp();
        server_.CutAnswersAt(cuts);
        Session().DnDetails.ApplicationID = "1234567";
        Session().DnDetails.CertificateTypeDescription = "Encryption Certificate";
        server_.Respond(LoopbackResponder::HttpChunked(
            wcf::Envelope("DownloadCertificate", wcf::Result("", "Success", wcf::StringValue("MIIK+/AB=="))), 7));
        EXPECT_EQ(CallDownloadCertificate(), "MIIK+/AB==");
        EXPECT_EQ(Session().EncryptionKeyText, "MIIK+/AB==");
    }
}

}  // namespace
