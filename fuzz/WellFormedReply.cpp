/*
 * Checks a reply in two passes: a byte walk that rejects forbidden control characters and any
 * invalid UTF-8 sequence, then a pugixml parse that must succeed and yield a root element.
 */
#include "fuzz/WellFormedReply.h"

#include <pugixml.hpp>

namespace {

// Length of the UTF-8 sequence at text[at], 0 when it is not a valid one
// (overlong forms, surrogates and values above U+10FFFF are not).
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    char32_t value = 0;
    if (lead < 0x80)
        return 1;
    // C0 and C1 could only start overlong two-byte forms, and leads above F4 would start values
    // beyond U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text counts as invalid.
    if (at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    // Example: E0 80 80 decodes to 0 with length 3, below 0x800, so it is an overlong form and
    // refused; F4 90 80 80 passes the lead test but decodes above 0x10FFFF.
    if ((length == 3 && value < 0x800) || (length == 4 && value < 0x10000) || value > 0x10FFFF ||
        (value >= 0xD800 && value <= 0xDFFF) || value == 0xFFFE || value == 0xFFFF)
        return 0;
    return length;
}

}  // namespace

bool IsXmlCharacterText(std::string_view xml, std::string* why)
{
    for (std::size_t at = 0; at < xml.size();) {
        const unsigned char c = static_cast<unsigned char>(xml[at]);
        // Only single bytes below 0x20 are tested here; multi-byte characters are judged by the
        // decoder.
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            *why = "control character " + std::to_string(c) + " at byte " + std::to_string(at);
            return false;
        }
        const std::size_t length = Utf8SequenceLength(xml, at);
        if (!length) {
            *why = "invalid UTF-8 at byte " + std::to_string(at);
            return false;
        }
        at += length;
    }
    return true;
}

bool IsWellFormedReply(std::string_view xml, std::string* why)
{
    // The character pass runs first so that *why names the byte offset.
    if (!IsXmlCharacterText(xml, why))
        return false;
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size());
    if (!parsed) {
        *why = std::string("not XML: ") + parsed.description();
        return false;
    }
    // A successful parse without an element is still refused.
    if (!doc.document_element()) {
        *why = "no root element";
        return false;
    }
    return true;
}
