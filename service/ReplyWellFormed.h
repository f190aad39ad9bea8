#pragma once
// Whether a reply body is well-formed XML. The deserialiser is lenient where
// a parser must not be: it turns an undefined entity reference into a
// replacement byte, passes malformed UTF-8 through, and takes a stray "<" or
// a mismatched end tag inside a value as part of the value, so a broken reply
// would read as a success carrying garbage.
// Calls whose reply fails this check fail like a transport error.
#include <string_view>

// True when body (the raw reply, entities undecoded):
//  - is valid in its declared encoding (UTF-8 when none is declared): no
//    overlong forms, surrogates, code points above U+10FFFF or truncated
//    sequences; a reply declared US-ASCII or ISO-8859-1 must keep to ASCII
//    (the deserialiser would pass its other bytes on unconverted), and any
//    other declared encoding is refused;
//  - holds only characters XML 1.0 allows (no C0 controls other than tab,
//    line feed and carriage return, no U+FFFE or U+FFFF), in character
//    references too;
//  - uses no entity references other than the five predefined ones, and has
//    no document type declaration (a SOAP message carries none, so nothing
//    else can be defined);
//  - writes no reference longer than six characters between "&" and ";"
//    ("&#x1D11E;", "&#0000066;"): well-formed, but the deserialiser would
//    read it wrongly, leaving part of it and the ";" in the value;
//  - is one root element, every start tag a name with quoted attributes and
//    closed by an end tag of the same name, with only blanks, comments and
//    processing instructions around the root;
//  - has comments without "--" inside, and processing instructions with a
//    target name ("xml" only for the declaration that opens the document).
// CDATA sections, comments and processing instructions are taken as text
// without references, as XML reads them.
bool ReplyWellFormed(std::string_view body);
