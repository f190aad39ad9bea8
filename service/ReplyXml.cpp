#include "service/ReplyXml.h"

#include <expat.h>

#include <climits>
#include <memory>
#include <string>

namespace {

struct ParserFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
using ParserHandle = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree>;

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Whether the deserialiser takes the reply's bytes as Latin-1. It looks at
// the first 63 bytes of the declaration only, blanks made spaces, for
// ' encoding=' followed by a quote and the name; any other form (blanks
// around "=", a long declaration) leaves it reading UTF-8.
bool DeserialiserReadsLatin1(std::string_view body)
{
    if (body.substr(0, 2) != "<?")
        return false;
    std::string declaration(body.substr(2, body.find('?', 2) - 2).substr(0, 63));
    for (char& c : declaration) {
        if (static_cast<unsigned char>(c) <= ' ')
            c = ' ';
    }
    if (declaration.substr(0, 4) != "xml ")
        return false;
    const auto at = declaration.find(" encoding=");
    if (at == std::string::npos)
        return false;
    const std::string_view name = std::string_view(declaration).substr(at + 11);
    return EqualsNoCase(name.substr(0, 10), "iso-8859-1") && name.size() > 10 && name[10] == declaration[at + 10];
}

// The deserialiser reads at most six characters after the "&"; of a longer
// reference it decodes those six and leaves the rest and the ";" in the
// value ("&#x1D11E;" reads as the character and ";", "&#0000066;" as U+0006
// and "6;"). Such a reply cannot be read as it was sent. WCF writes
// characters outside ASCII as UTF-8 and references only to a few control
// characters, all shorter. raw is markup or text outside CDATA sections,
// where every "&" starts a reference.
bool ReferencesShort(std::string_view raw)
{
    constexpr std::size_t MaxReferenceLength = 6;
    for (auto amp = raw.find('&'); amp != std::string_view::npos; amp = raw.find('&', amp + 1)) {
        const auto semicolon = raw.find(';', amp + 1);
        if (semicolon == std::string_view::npos || semicolon - amp - 1 > MaxReferenceLength)
            return false;
    }
    return true;
}

// Prefixes carry no meaning; ":name" has an empty prefix, which is no prefix
// at all, and names no element the client looks for.
std::string_view LocalName(std::string_view qualifiedName)
{
    const auto colon = qualifiedName.find(':');
    if (colon == 0)
        return {};
    return colon == std::string_view::npos ? qualifiedName : qualifiedName.substr(colon + 1);
}

// One pass of the parser over the body, with the state its handlers keep.
struct Reading {
    XML_Parser parser = nullptr;
    std::string_view body;
    bool utf8ByteOrderMark = false;
    std::string_view wanted;  // local name; empty: the root element
    int depth = 0;
    int wantedDepth = 0;  // depth of the element being cut; 0 before and after
    bool found = false;
    std::size_t textBegin = 0;
    std::optional<std::string_view> text;
    bool inCdata = false;
    bool refused = false;  // by a rule of the client's, not of XML

    // The bytes of the event being handled.
    std::string_view Event() const
    {
        const auto at = static_cast<std::size_t>(XML_GetCurrentByteIndex(parser));
        return body.substr(at, static_cast<std::size_t>(XML_GetCurrentByteCount(parser)));
    }

    void Refuse()
    {
        refused = true;
        XML_StopParser(parser, XML_FALSE);
    }
};

Reading& Of(void* userData)
{
    return *static_cast<Reading*>(userData);
}

// "1." and digits, which the parser does not check.
bool VersionNumber(std::string_view version)
{
    return version.size() > 2 && version.substr(0, 2) == "1." &&
           version.find_first_not_of("0123456789", 2) == std::string_view::npos;
}

void OnDeclaration(void* userData, const XML_Char* version, const XML_Char* encoding, int)
{
    Reading& r = Of(userData);
    if (!version || !VersionNumber(version)) {
        r.Refuse();
        return;
    }
    if (!encoding || EqualsNoCase(encoding, "UTF-8"))
        return;
    // A byte-order mark makes the text UTF-8 for the deserialiser, whatever
    // the declaration says.
    if (!r.utf8ByteOrderMark &&
        (EqualsNoCase(encoding, "US-ASCII") || (EqualsNoCase(encoding, "ISO-8859-1") && DeserialiserReadsLatin1(r.body))))
        return;
    r.Refuse();
}

void OnDocumentType(void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    Of(userData).Refuse();
}

void OnStart(void* userData, const XML_Char* name, const XML_Char**)
{
    Reading& r = Of(userData);
    const std::string_view tag = r.Event();
    if (!ReferencesShort(tag)) {
        r.Refuse();
        return;
    }
    ++r.depth;
    if (!r.found && (r.wanted.empty() ? r.depth == 1 : LocalName(name) == r.wanted)) {
        r.found = true;
        r.wantedDepth = r.depth;
        r.textBegin = static_cast<std::size_t>(tag.data() + tag.size() - r.body.data());
    }
}

void OnEnd(void* userData, const XML_Char*)
{
    Reading& r = Of(userData);
    if (r.depth == r.wantedDepth) {
        // The end of an empty-element tag is an event of no bytes.
        const std::string_view tag = r.Event();
        const auto end = static_cast<std::size_t>(tag.data() - r.body.data());
        r.text = tag.empty() ? std::string_view() : r.body.substr(r.textBegin, end - r.textBegin);
        r.wantedDepth = 0;
    }
    --r.depth;
}

void OnCharacters(void* userData, const XML_Char*, int)
{
    Reading& r = Of(userData);
    if (!r.inCdata && !ReferencesShort(r.Event()))
        r.Refuse();
}

void OnCdataStart(void* userData)
{
    Of(userData).inCdata = true;
}

void OnCdataEnd(void* userData)
{
    Of(userData).inCdata = false;
}

}  // namespace

ReplyXml ReadReplyXml(std::string_view body, std::string_view localName)
{
    // No NUL byte stands in XML text; without one, and without a UTF-16
    // byte-order mark, the parser reads the bytes as an 8-bit encoding, as
    // the deserialiser does (it reads no UTF-16).
    if (body.size() > INT_MAX || body.find('\0') != std::string_view::npos || body.substr(0, 2) == "\xFE\xFF" ||
        body.substr(0, 2) == "\xFF\xFE")
        return {};
    // Namespaces are not processed: the prefixes are the sender's, and an
    // element is found by its local name.
    const ParserHandle parser(XML_ParserCreate(nullptr));
    if (!parser)
        return {};
    Reading reading;
    reading.parser = parser.get();
    reading.body = body;
    reading.utf8ByteOrderMark = body.substr(0, 3) == "\xEF\xBB\xBF";
    reading.wanted = localName;
    XML_SetUserData(parser.get(), &reading);
    XML_SetXmlDeclHandler(parser.get(), OnDeclaration);
    XML_SetStartDoctypeDeclHandler(parser.get(), OnDocumentType);
    XML_SetElementHandler(parser.get(), OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser.get(), OnCharacters);
    XML_SetCdataSectionHandler(parser.get(), OnCdataStart, OnCdataEnd);

    const bool parsed =
        XML_Parse(parser.get(), body.data(), static_cast<int>(body.size()), XML_TRUE) == XML_STATUS_OK;
    ReplyXml result;
    result.WellFormed = parsed && !reading.refused;
    if (result.WellFormed)
        result.Text = reading.text;
    return result;
}
