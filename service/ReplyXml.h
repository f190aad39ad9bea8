#pragma once
// A reply body read once by a strict XML parser, for the two questions the
// client asks of the raw reply: is it well-formed, and what is the text of
// one element as received.
//
// The deserialiser is lenient where a parser must not be: it turns an
// undefined entity reference into a replacement byte, passes malformed UTF-8
// through, and takes a stray "<" or a mismatched end tag inside a value as
// part of the value, so a broken reply would read as a success carrying
// garbage. Calls whose reply is not well-formed fail like a transport error.
#include <optional>
#include <string_view>

struct ReplyXml {
    // True when the body (the raw reply, entities undecoded):
    //  - is well-formed XML 1.0: one root element, matching tags, quoted
    //    attributes, only characters XML allows (in character references
    //    too), comments and processing instructions as XML writes them;
    //  - is valid in its declared encoding, which is one the deserialiser
    //    reads alike: UTF-8 (also when none is declared), US-ASCII, or
    //    ISO-8859-1 in the declaration form whose bytes the deserialiser
    //    converts from Latin-1; any other declared encoding is refused;
    //  - uses no entity references other than the five predefined ones, and
    //    has no document type declaration (a SOAP message carries none, so
    //    nothing else can be defined);
    //  - writes no reference longer than six characters between "&" and ";"
    //    ("&#x1D11E;", "&#0000066;"): well-formed, but the deserialiser would
    //    read it wrongly, leaving part of it and the ";" in the value.
    bool WellFormed = false;
    // The content of the element asked for, as received: the bytes from the
    // end of its start tag to the start of its end tag (references
    // undecoded, CDATA sections, comments and nested elements as written);
    // empty for an empty-element tag. Nothing when the body is not
    // well-formed or holds no such element. Points into the body.
    std::optional<std::string_view> Text;
};

// Reads body. The element whose text is wanted is the first, in document
// order, whose local name is localName, whatever its prefix (prefixes carry
// no meaning: a start tag with prefix p ends at the end tag with the same
// prefix); with an empty localName, the root element.
ReplyXml ReadReplyXml(std::string_view body, std::string_view localName = {});
