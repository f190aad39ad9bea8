#pragma once
// What libxml2, a parser independent of the client's, reads in one element
// of a reply: the rules of the fuzz targets compare the client's raw element
// texts with it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Libxml2Reading {
    bool Parsed = false;  // libxml2 took the document as well-formed
    std::string Encoding;  // as libxml2 read it; empty when none was declared
    // The content (text and CDATA, references decoded, comments and
    // processing instructions left out) of every element whose local name was
    // asked for, in document order.
    std::vector<std::string> Contents;
    // The same for the element children of the first of those elements.
    std::vector<std::string> ChildContents;
};

// With an empty localName, the root element.
Libxml2Reading ReadWithLibxml2(std::string_view xml, std::string_view localName);

// The content libxml2 reads in raw element text (as cut from a document in
// that encoding) once wrapped in an element of its own; nothing when the text
// is not element content.
std::optional<std::string> ContentOfRawText(std::string_view raw, const std::string& encoding);
