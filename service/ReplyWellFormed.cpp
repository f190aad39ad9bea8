#include "service/ReplyWellFormed.h"

#include <cstdint>

namespace {

// A declared single-byte encoding is read as ASCII: the deserialiser copies
// its bytes as they are into texts that are UTF-8 everywhere else, so a byte
// above 0x7F would arrive as malformed UTF-8.
enum class Encoding { Utf8, SevenBit, Unknown };

bool IsXmlChar(std::uint32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    }
    return true;
}

// The encoding named by the XML declaration at the start of body, if any.
Encoding DeclaredEncoding(std::string_view body)
{
    if (body.substr(0, 5) != "<?xml")
        return Encoding::Utf8;
    const std::string_view declaration = body.substr(0, body.find("?>"));
    const auto at = declaration.find("encoding");
    if (at == std::string_view::npos)
        return Encoding::Utf8;
    const auto quote = declaration.find_first_of("\"'", at);
    if (quote == std::string_view::npos)
        return Encoding::Unknown;
    const auto end = declaration.find(declaration[quote], quote + 1);
    if (end == std::string_view::npos)
        return Encoding::Unknown;
    const std::string_view name = declaration.substr(quote + 1, end - quote - 1);
    if (EqualsNoCase(name, "utf-8") || EqualsNoCase(name, "utf8"))
        return Encoding::Utf8;
    if (EqualsNoCase(name, "us-ascii") || EqualsNoCase(name, "ascii") || EqualsNoCase(name, "iso-8859-1") ||
        EqualsNoCase(name, "latin1") || EqualsNoCase(name, "latin-1"))
        return Encoding::SevenBit;
    return Encoding::Unknown;
}

// Decodes one UTF-8 sequence at `at`; 0 bytes when it is not a valid,
// shortest-form encoding of a scalar value.
std::size_t DecodeUtf8(std::string_view text, std::size_t at, std::uint32_t& codePoint)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    std::uint32_t minimum = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, minimum = 0x80, codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, minimum = 0x800, codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, minimum = 0x10000, codePoint = lead & 0x07;
    } else {
        return 0;  // a continuation byte, an overlong lead (C0, C1) or beyond U+10FFFF
    }
    if (text.size() - at < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

bool CharactersValid(std::string_view body, Encoding encoding)
{
    for (std::size_t at = 0; at < body.size();) {
        std::uint32_t c = static_cast<unsigned char>(body[at]);
        std::size_t length = 1;
        if (encoding == Encoding::Utf8) {
            length = DecodeUtf8(body, at, c);
            if (length == 0)
                return false;
        } else if (c > 0x7F) {
            return false;
        }
        if (!IsXmlChar(c))
            return false;
        at += length;
    }
    return true;
}

// The reference whose name (between "&" and ";") is `name`.
bool ReferenceValid(std::string_view name)
{
    if (name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos")
        return true;
    if (name.size() < 2 || name[0] != '#')
        return false;
    const bool hex = name[1] == 'x';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty())
        return false;
    std::uint32_t value = 0;
    for (char d : digits) {
        std::uint32_t digit = 0;
        if (d >= '0' && d <= '9')
            digit = static_cast<std::uint32_t>(d - '0');
        else if (hex && d >= 'a' && d <= 'f')
            digit = static_cast<std::uint32_t>(d - 'a' + 10);
        else if (hex && d >= 'A' && d <= 'F')
            digit = static_cast<std::uint32_t>(d - 'A' + 10);
        else
            return false;
        value = value * (hex ? 16 : 10) + digit;
        if (value > 0x10FFFF)
            return false;
    }
    return IsXmlChar(value);
}

// References outside CDATA sections, comments and processing instructions;
// markup declarations are refused.
bool ReferencesValid(std::string_view body)
{
    // Longer than any valid reference may be (leading zeros aside, which no
    // sender writes at this length).
    constexpr std::size_t MaxReferenceLength = 32;
    for (std::size_t at = body.find_first_of("&<"); at != std::string_view::npos;
         at = body.find_first_of("&<", at)) {
        if (body[at] == '&') {
            const auto end = body.find(';', at + 1);
            if (end == std::string_view::npos || end - at - 1 > MaxReferenceLength ||
                !ReferenceValid(body.substr(at + 1, end - at - 1)))
                return false;
            at = end + 1;
            continue;
        }
        const std::string_view rest = body.substr(at);
        std::string_view terminator;
        if (rest.substr(0, 9) == "<![CDATA[")
            terminator = "]]>";
        else if (rest.substr(0, 4) == "<!--")
            terminator = "-->";
        else if (rest.substr(0, 2) == "<?")
            terminator = "?>";
        else if (rest.substr(0, 2) == "<!")
            return false;  // a document type or other markup declaration
        if (terminator.empty()) {
            ++at;
            continue;
        }
        const auto end = body.find(terminator, at + 2);
        if (end == std::string_view::npos)
            return false;
        at = end + terminator.size();
    }
    return true;
}

}  // namespace

bool ReplyWellFormed(std::string_view body)
{
    if (body.substr(0, 3) == "\xEF\xBB\xBF")
        body.remove_prefix(3);
    const Encoding encoding = DeclaredEncoding(body);
    return encoding != Encoding::Unknown && CharactersValid(body, encoding) && ReferencesValid(body);
}
