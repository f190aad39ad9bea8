/*
 * Parses a request body into a SoapRequest with pugixml, which keeps prefixed names as written.
 * Every namespace check therefore resolves the prefix through xmlns attributes on the element and
 * its ancestors. ParseSoapRequest requires an Envelope in the SOAP 1.1 or 1.2 namespace, takes its
 * Body, and treats the first element in it as the operation, which must be in the service
 * namespace. Its non-nil children in that namespace go into Values when they hold only text, while
 * objDNINFOREMARKS is read item by item into Remarks. On failure Request stays empty and Error
 * says why.
 */
#include "sim/SoapRequest.h"

#include "sim/ContractNames.h"

#include <pugixml.hpp>

#include <string_view>

namespace sim {

std::optional<std::string> SoapRequest::Value(const std::string& name) const
{
    // An absent name gives nullopt; a present empty element gives an empty string.
    auto it = Values.find(name);
    if (it == Values.end())
        return std::nullopt;
    return it->second;
}

namespace {

std::string_view LocalName(const pugi::xml_node& n)
{
    std::string_view name = n.name();
    const auto colon = name.find(':');
    // a:Body gives Body, and an unprefixed name is returned whole.
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The namespace URI bound to the prefix of a name, looking up the ancestors.
std::string NamespaceOfPrefix(pugi::xml_node n, std::string_view prefix)
{
    // An empty prefix looks for the default declaration. The nearest element declaring the prefix
    // wins, the walk stops at the document node, and an unbound prefix gives an empty string.
    const std::string attr = prefix.empty() ? "xmlns" : "xmlns:" + std::string(prefix);
    for (; n && n.type() == pugi::node_element; n = n.parent())
        if (auto a = n.attribute(attr.c_str()))
            return a.value();
    // The XML specification binds xml without any declaration, so xml:lang still resolves.
    if (prefix == "xml")
        return "http://www.w3.org/XML/1998/namespace";
    return {};
}

std::string NamespaceOf(const pugi::xml_node& n)
{
    std::string_view name = n.name();
    const auto colon = name.find(':');
    return NamespaceOfPrefix(n, colon == std::string_view::npos ? std::string_view() : name.substr(0, colon));
}

bool IsNil(const pugi::xml_node& n)
{
    for (const pugi::xml_attribute& a : n.attributes()) {
        std::string_view name = a.name();
        const auto colon = name.find(':');
        // Only prefixed attributes qualify, since an unprefixed nil has no namespace. The first
        // one bound to schema-instance decides, so i:nil="false" returns false.
        if (colon == std::string_view::npos || name.substr(colon + 1) != "nil")
            continue;
        if (NamespaceOfPrefix(n, name.substr(0, colon)) != XsiNs)
            continue;
        std::string_view v = a.value();
        return v == "true" || v == "1";
    }
    return false;
}

pugi::xml_node FirstElement(const pugi::xml_node& parent)
{
    // Text, comments and processing instructions before the operation are skipped. A null parent,
    // when no Body was found, has no children, so the result is a null node.
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            return c;
    return {};
}

// Text content of a simple element; child elements make it not simple.
std::optional<std::string> SimpleText(const pugi::xml_node& n)
{
    std::string text;
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element)
            return std::nullopt;
        // Text and CDATA pieces are joined and comments skipped: <x>a<!--c-->b</x> gives "ab". An
        // element with no content gives "" rather than nullopt.
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
            text += c.value();
    }
    return text;
}

}  // namespace

ParseResult ParseSoapRequest(const std::string& body)
{
    ParseResult out;
    pugi::xml_document doc;
    // Entities are decoded; DOCTYPE declarations are not expanded by pugixml.
    const pugi::xml_parse_result parsed =
        doc.load_buffer(body.data(), body.size(), pugi::parse_default | pugi::parse_ws_pcdata_single);
    if (!parsed) {
        out.Error = std::string("request is not well-formed XML: ") + parsed.description();
        return out;
    }
    const pugi::xml_node envelope = doc.document_element();
    const std::string envNs = NamespaceOf(envelope);
    if (LocalName(envelope) != "Envelope" || (envNs != SoapEnvelopeNs && envNs != Soap12EnvelopeNs)) {
        out.Error = "request is not a SOAP envelope";
        return out;
    }
    pugi::xml_node soapBody;
    // The loop does not stop at a match, so when several Body elements qualify the last one is
    // used.
    for (pugi::xml_node c = envelope.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && LocalName(c) == "Body" && NamespaceOf(c) == envNs)
            soapBody = c;
    const pugi::xml_node op = FirstElement(soapBody);
    if (!op) {
        out.Error = "request has no body element";
        return out;
    }
    if (NamespaceOf(op) != ServiceNs) {
        out.Error = "body element is not in the service namespace";
        return out;
    }

    SoapRequest req;
    req.Operation = std::string(LocalName(op));
    for (pugi::xml_node c = op.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element || NamespaceOf(c) != ServiceNs || IsNil(c))
            continue;  // unknown or foreign children are ignored, as the service's reader does
        const std::string name(LocalName(c));
        if (name == "objDNINFOREMARKS") {
            std::vector<RemarkItem> items;
            for (pugi::xml_node item = c.first_child(); item; item = item.next_sibling()) {
                if (item.type() != pugi::node_element || LocalName(item) != "DNINFOREMARKS"
                    || NamespaceOf(item) != ReturnNs || IsNil(item))
                    continue;
                RemarkItem fields;
                for (pugi::xml_node f = item.first_child(); f; f = f.next_sibling()) {
                    if (f.type() != pugi::node_element || NamespaceOf(f) != ReturnNs || IsNil(f))
                        continue;
                    if (auto text = SimpleText(f))
                        fields.emplace(std::string(LocalName(f)), *text);
                }
                items.push_back(std::move(fields));
            }
            // A second objDNINFOREMARKS replaces the items of the first.
            req.Remarks = std::move(items);
        } else if (auto text = SimpleText(c)) {
            // emplace keeps the first of two children with the same name, and a child with element
            // content is dropped.
            req.Values.emplace(name, *text);
        }
    }
    out.Request = std::move(req);
    return out;
}

}  // namespace sim
