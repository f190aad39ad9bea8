#pragma once
// Whether a reply the simulator wrote is a well-formed XML document: it
// parses, its text is valid UTF-8 and it holds no character XML 1.0 forbids
// (control characters other than tab, line feed and carriage return). Puts
// what is wrong in *why.
#include <string>
#include <string_view>

bool IsWellFormedReply(std::string_view xml, std::string* why);

// Whether text may stand in an XML document as character data once escaped:
// valid UTF-8 of characters XML 1.0 allows.
bool IsXmlCharacterText(std::string_view text, std::string* why);
