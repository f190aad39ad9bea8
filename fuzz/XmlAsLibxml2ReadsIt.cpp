/*
 * Parses XML with libxml2, network access off and its error and warning output silenced, each
 * document freed through a unique_ptr that calls xmlFreeDoc. ReadWithLibxml2 walks the tree
 * depth-first and collects the content of the elements asked for; ContentOfRawText wraps raw text
 * in a <raw> element to see what libxml2 decodes from it.
 */
#include "fuzz/XmlAsLibxml2ReadsIt.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>
#include <memory>

namespace {

struct DocumentFree {
    void operator()(xmlDocPtr document) const { xmlFreeDoc(document); }
};
using Document = std::unique_ptr<xmlDoc, DocumentFree>;

Document Parse(std::string_view xml, const char* encoding)
{
    // xmlReadMemory takes an int length, so longer text counts as unparsed.
    if (xml.size() > INT_MAX)
        return nullptr;
    return Document(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, encoding,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

std::string Content(xmlNodePtr node)
{
    // The returned string is newly allocated and released with xmlFree; a null result becomes an
    // empty string.
    std::unique_ptr<xmlChar, decltype(xmlFree)> text(xmlNodeGetContent(node), xmlFree);
    return text ? std::string(reinterpret_cast<const char*>(text.get())) : std::string();
}

// The local name as the client takes it: after the first ":" of the name
// written. libxml2 keeps a prefix it could not bind in the name.
std::string_view LocalName(xmlNodePtr node)
{
    const std::string_view name = reinterpret_cast<const char*>(node->name);
    // With a bound namespace the name is already local; an unbound prefix stays in it. Example:
    // unbound "s:Body" gives "Body", "a:b:c" gives "b:c".
    if (node->ns && node->ns->prefix)
        return name;
    const auto colon = name.find(':');
    if (colon == 0)
        return {};
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

void Collect(xmlNodePtr node, std::string_view localName, Libxml2Reading& reading)
{
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE)
            continue;
        if (LocalName(node) == localName) {
            // Contents is empty only until the first match, so child contents come from that
            // element alone.
            if (reading.Contents.empty()) {
                for (xmlNodePtr child = node->children; child; child = child->next) {
                    if (child->type == XML_ELEMENT_NODE)
                        reading.ChildContents.push_back(Content(child));
                }
            }
            reading.Contents.push_back(Content(node));
        }
        // The walk descends below a match too, so nested matches are collected after their
        // ancestor, in document order.
        Collect(node->children, localName, reading);
    }
}

}  // namespace

Libxml2Reading ReadWithLibxml2(std::string_view xml, std::string_view localName)
{
    Libxml2Reading reading;
    const Document document = Parse(xml, nullptr);
    xmlNodePtr root = document ? xmlDocGetRootElement(document.get()) : nullptr;
    // Without a root element Parsed stays false and both lists stay empty.
    if (!root)
        return reading;
    reading.Parsed = true;
    if (document->encoding)
        reading.Encoding = reinterpret_cast<const char*>(document->encoding);
    if (localName.empty())
        reading.Contents.push_back(Content(root));
    else
        Collect(root, localName, reading);
    return reading;
}

std::optional<std::string> ContentOfRawText(std::string_view raw, const std::string& encoding)
{
    // The encoding makes libxml2 decode the bytes as the source document would; text that is not
    // element content fails to parse and gives nothing.
    const Document document =
        Parse("<raw>" + std::string(raw) + "</raw>", encoding.empty() ? nullptr : encoding.c_str());
    xmlNodePtr root = document ? xmlDocGetRootElement(document.get()) : nullptr;
    if (!root)
        return std::nullopt;
    return Content(root);
}
