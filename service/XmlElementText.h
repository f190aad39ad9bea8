#pragma once
// Cutting the text of one element out of raw XML, for the two places that read
// a reply as received rather than through the deserialiser. Prefixes carry no
// meaning in XML: whatever prefix (or none) the sender chose for the start
// tag, the text ends at the end tag of that same qualified name.
#include <cstddef>
#include <string_view>

// Where the first start tag whose local name is localName begins in xml (its
// "<"), whatever its prefix; npos when there is none.
std::size_t FindStartTag(std::string_view xml, std::string_view localName);

// The content of the element whose start tag is the first tag of element:
// from just after the first ">" (from the start when there is none) up to
// just before the end tag that matches that start tag (nested elements of the
// same name are skipped), or to the end of the text when the end tag is
// missing. A self-closing start tag gives empty text. Raw text: entity and
// character references stay as they are.
std::string_view ElementContent(std::string_view element);
