#include "fuzz/ServiceReplyTarget.h"

#include <fcntl.h>

#include <pugixml.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "certreq/Base64.h"
#include "certreq/PfxFile.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/WellFormedReply.h"
#include "fuzz/XmlAsLibxml2ReadsIt.h"
#include "service/DownloadCalls.h"
#include "service/LoginCalls.h"
#include "service/ServerProfile.h"
#include "service/ServiceProxy.h"
#include "session/EnrolmentSession.h"

namespace {

constexpr const char* Target = "service reply";

// The response being served and how far the proxy has read it.
struct Served {
    std::string_view bytes;
    std::size_t at = 0;
    std::size_t piece = 0;  // 0: as much as the proxy asks for
};
Served g_served;

// The transport: the request goes nowhere, the response comes from the input.
// The socket is a real descriptor (of /dev/null) so that nothing in gSOAP
// that looks at it sees an invalid one.
SOAP_SOCKET OpenNothing(struct soap*, const char*, const char*, int)
{
    static const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    return nothing;
}
int SendNowhere(struct soap*, const char*, size_t) { return SOAP_OK; }
size_t ReceiveServed(struct soap*, char* buffer, size_t length)
{
    std::size_t n = std::min(length, g_served.bytes.size() - g_served.at);
    if (g_served.piece)
        n = std::min(n, g_served.piece);
    std::copy_n(g_served.bytes.data() + g_served.at, n, buffer);
    g_served.at += n;
    return n;
}
int CloseNothing(struct soap* soap)
{
    soap->socket = SOAP_INVALID_SOCKET;
    return SOAP_OK;
}
int CloseSocketNothing(struct soap*, SOAP_SOCKET) { return SOAP_OK; }
int ShutdownNothing(struct soap*, SOAP_SOCKET, int) { return SOAP_OK; }

TavrinServiceProxy& HookedProxy()
{
    static TavrinServiceProxy& proxy = [] () -> TavrinServiceProxy& {
        TavrinServiceProxy& p = TheServiceProxy();
        struct soap* soap = p.soap;
        soap->fopen = OpenNothing;
        soap->fsend = SendNowhere;
        soap->frecv = ReceiveServed;
        soap->fclose = CloseNothing;
        soap->fclosesocket = CloseSocketNothing;
        soap->fshutdownsocket = ShutdownNothing;
        return p;
    }();
    return proxy;
}

// Whether the raw body may carry the word "Success" once decoded: written out,
// or spelt with references or CDATA sections the deserialiser resolves.
bool MaySay(std::string_view raw, std::string_view word)
{
    return raw.find(word) != std::string_view::npos || raw.find('&') != std::string_view::npos ||
           raw.find("<![CDATA[") != std::string_view::npos;
}

// Runs of blanks and line breaks as one space, without leading or trailing
// ones: the deserialiser collapses white space in values of schema types
// other than strings (an xsd:decimal ID), as XML Schema says it must.
std::string Collapsed(std::string_view text)
{
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            blank = !out.empty();
            continue;
        }
        if (blank)
            out.push_back(' ');
        blank = false;
        out.push_back(c);
    }
    return out;
}

// A value the client kept must have come from the reply, and be text: it
// goes on into the window, the log and the certification request.
void CheckFromReply(std::string_view value, std::string_view raw, const char* rule)
{
    if (!value.empty() && !MaySay(raw, value) && !MaySay(Collapsed(raw), Collapsed(value))) {
        // The value, escaped, so that a finding can be told apart from a rule too strict.
        std::string shown;
        for (unsigned char c : value.substr(0, 200)) {
            if (c >= 0x20 && c < 0x7f) {
                shown += static_cast<char>(c);
                continue;
            }
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            shown += hex;
        }
        std::fprintf(stderr, "kept value: \"%s\"\n", shown.c_str());
        FuzzBroken(Target, rule);
    }
    std::string why;
    if (!IsXmlCharacterText(value, &why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        FuzzBroken(Target, "a value kept from the reply that is not valid text");
    }
}

// What the window has in the session before the call; the DN details only
// for the calls that come after fetching them (a fetch must fill them itself).
void PrepareSession(int operation, bool encryption)
{
    ResetSession();
    EnrolmentSession& session = Session();
    session.ApplicationIdNumber = 123456;
    session.SecureCode = "secure-code";
    if (operation == 1)
        return;
    session.DnDetails.ApplicationID = "123456";
    session.DnDetails.CertificateTypeDescription = encryption ? "Encryption Certificate" : "Signing Certificate";
    session.CsrText = "MIIBfake";
    session.EncryptionPassword = "pfx-password";
}

void CheckLoginLike(const std::string& result, std::string_view raw, const char* rule)
{
    if (result == "Success" && !MaySay(raw, "Success"))
        FuzzBroken(Target, rule);
    CheckFromReply(result, raw, "a message the reply does not carry");
}

// The text an XML parser reads in an element: its character data and CDATA
// sections, references decoded, comments and processing instructions left
// out. Nothing when the element holds elements of its own (what the
// deserialiser makes of those is not this rule's business).
std::optional<std::string> TextAsXmlReadsIt(pugi::xml_node element)
{
    std::string text;
    for (pugi::xml_node child : element.children()) {
        if (child.type() == pugi::node_element)
            return std::nullopt;
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            text += child.value();
    }
    return text;
}

std::string_view LocalName(std::string_view name)
{
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// A DN detail kept must read as an XML parser reads an element of its name:
// the value decoded (references, CDATA), not a value with part of the markup
// or of a reference left in it.
void CheckDecodedAsWritten(std::string_view field, const std::string& value, pugi::xml_document& reply)
{
    if (value.empty())
        return;
    // Every element of that name, wherever it stands.
    struct Named : pugi::xml_tree_walker {
        std::string_view field;
        std::vector<pugi::xml_node> found;
        bool for_each(pugi::xml_node& node) override
        {
            if (node.type() == pugi::node_element && LocalName(node.name()) == field)
                found.push_back(node);
            return true;
        }
    } named;
    named.field = field;
    reply.traverse(named);
    const bool found = !named.found.empty();
    for (pugi::xml_node element : named.found) {
        const auto text = TextAsXmlReadsIt(element);
        if (!text || *text == value || Collapsed(*text) == Collapsed(value))
            return;
    }
    std::fprintf(stderr, "%.*s: kept \"%s\"%s\n", static_cast<int>(field.size()), field.data(), value.c_str(),
                 found ? ", which no element of that name reads as" : ", and the reply has no element of that name");
    FuzzBroken(Target, "a DN detail read otherwise than the reply writes it");
}

void CheckDnDetails(std::string_view raw)
{
    const DnDetails& dn = Session().DnDetails;
    const std::pair<const char*, const std::string*> fields[] = {
        {"ApplicationID", &dn.ApplicationID},
        {"CommonName", &dn.CommonName},
        {"EmailID", &dn.EmailID},
        {"Organization", &dn.Organization},
        {"OrganizationUnit", &dn.OrganizationUnit},
        {"Locality", &dn.Locality},
        {"State", &dn.State},
        {"Country", &dn.Country},
        {"PinCode", &dn.PinCode},
        {"HASHEDDNPAN", &dn.HASHEDDNPAN},
        {"HASHAADHAAR", &dn.HASHAADHAAR},
        {"CertificateTypeDescription", &dn.CertificateTypeDescription},
    };
    for (const auto& [name, value] : fields)
        CheckFromReply(*value, raw, "a DN detail that the reply does not carry");
    // The call succeeded, so the reply passed the client's own check; an XML
    // parser must read it too, and each value as the client kept it. Line
    // ends are left as written: the deserialiser does not normalise them.
    pugi::xml_document reply;
    const unsigned options = (pugi::parse_default | pugi::parse_ws_pcdata) & ~pugi::parse_eol;
    if (!reply.load_buffer(raw.data(), raw.size(), options))
        FuzzBroken(Target, "a successful reply that an XML parser refuses");
    for (const auto& [name, value] : fields)
        CheckDecodedAsWritten(name, *value, reply);

    // The Aadhaar number is the text of an element of the DN details (the
    // deserialiser hands that element over as UTF-8): libxml2 reads one of
    // them alike.
    const std::string& aadhaar = Session().AnyItemText;
    if (aadhaar.empty())
        return;
    const Libxml2Reading independent = ReadWithLibxml2(raw, "WebServiceReturnValue");
    const auto read = ContentOfRawText(aadhaar, "");
    const bool alike = read && std::any_of(independent.ChildContents.begin(), independent.ChildContents.end(),
                                           [&](const std::string& text) { return Collapsed(text) == Collapsed(*read); });
    if (!alike) {
        std::fprintf(stderr, "Aadhaar number: kept \"%s\"\n", aadhaar.c_str());
        FuzzBroken(Target, "an Aadhaar number that an XML parser reads otherwise in its element");
    }
}

void CheckDownload(const std::optional<std::string>& certificate, std::string_view raw, bool encryption)
{
    const EnrolmentSession& session = Session();
    if (session.DownloadSucceeded && !MaySay(raw, "Success"))
        FuzzBroken(Target, "download success without a successful reply");
    if (certificate) {
        if (certificate->empty())
            FuzzBroken(Target, "an empty certificate reported as downloaded");
        if (!session.DownloadSucceeded)
            FuzzBroken(Target, "a certificate returned from a failed download");
        if (!session.CsrText.empty() || !session.EncryptionPassword.empty())
            FuzzBroken(Target, "request secrets kept after a completed download");
    }
    const std::string& keyText = session.EncryptionKeyText;
    if (keyText.empty())
        return;
    if (!encryption)
        FuzzBroken(Target, "PKCS#12 text taken for a signing certificate");
    if (raw.find(keyText) == std::string_view::npos)
        FuzzBroken(Target, "PKCS#12 text that is not a piece of the reply");
    if (raw.find("Failure") != std::string_view::npos)
        FuzzBroken(Target, "PKCS#12 text taken from a failure reply");
    const Libxml2Reading independent = ReadWithLibxml2(raw, "WebServiceReturnValue");
    if (independent.Contents.empty() ||
        ContentOfRawText(keyText, independent.Encoding) != independent.Contents.front())
        FuzzBroken(Target, "PKCS#12 text that an XML parser reads otherwise in its element");
    // Whatever decodes must decode the same once written again as plain Base64.
    if (const auto bytes = DecodePfxText(keyText)) {
        const auto again = DecodePfxText(Base64Encode(bytes->data(), bytes->size()));
        if (!again || *again != *bytes)
            FuzzBroken(Target, "PKCS#12 text does not decode back to the same bytes");
    }
}

}  // namespace

void RunServiceReplyInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return;
    const int operation = data[0] % 6;
    const bool encryption = (data[1] & 0x80) != 0;
    const std::size_t pieceSizes[] = {0, 1, 2, 3, 7, 16, 100, 511, 4096};
    g_served = {std::string_view(reinterpret_cast<const char*>(data + 2), size - 2), 0,
                pieceSizes[(data[1] & 0x7f) % std::size(pieceSizes)]};

    TavrinServiceProxy& proxy = HookedProxy();
    TheServerProfile().ServiceEndpoint = "http://service.invalid/DownloadCertService/TavrinDWCFService.svc";
    PrepareSession(operation, encryption);

    switch (operation) {
    case 0: {
        const std::string result = CallValidateLogin("123456", "challenge", "01/01/1990", "secure-code");
        CheckLoginLike(result, proxy.RawReplyBody(), "login success without a successful reply");
        break;
    }
    case 1: {
        const std::string result = CallFetchDNDetails(123456, "secure-code");
        if (result == "Success") {
            if (!MaySay(proxy.RawReplyBody(), "Success"))
                FuzzBroken(Target, "DN details success without a successful reply");
            CheckDnDetails(proxy.RawReplyBody());
        }
        break;
    }
    case 2: {
        const auto certificate = CallDownloadCertificate();
        CheckDownload(certificate, proxy.RawReplyBody(), encryption);
        break;
    }
    case 3: {
        const std::string result = CallDownloadConfirmation();
        CheckFromReply(result, proxy.RawReplyBody(), "a confirmation text the reply does not carry");
        break;
    }
    case 4: {
        const std::string result = CallSubscriberReject(L"remark");
        CheckLoginLike(result, proxy.RawReplyBody(), "rejection success without a successful reply");
        break;
    }
    default: {
        // The retail login has no wrapper: the proxy call itself.
        std::string user = "123456", password = "challenge", dob = "01/01/1990", code = "secure-code";
        _ns1__ValidateRetialLogin request;
        request.soap_default(proxy.soap);
        request.strUserID = &user;
        request.strPassword = &password;
        request.strDOB = &dob;
        request.TavrinSecurePassword = &code;
        _ns1__ValidateRetialLoginResponse reply;
        if (proxy.ValidateRetialLogin(nullptr, nullptr, &request, reply) == SOAP_OK && reply.ValidateRetialLoginResult &&
            reply.ValidateRetialLoginResult->ReturnStatus)
            CheckFromReply(*reply.ValidateRetialLoginResult->ReturnStatus, proxy.RawReplyBody(),
                           "a return status the reply does not carry");
        break;
    }
    }
    if (g_served.at > g_served.bytes.size())
        FuzzBroken(Target, "read past the response");
}
