#include "service/ReplyWellFormed.h"

#include <cstdint>
#include <vector>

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
        if (c >= 0x20 && c < 0x7F) {  // most of any reply: printable ASCII
            ++at;
            continue;
        }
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

bool IsNameStart(unsigned char c)
{
    // Bytes of multibyte UTF-8 stand for the letters of other scripts; the
    // characters themselves were checked already.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

bool IsNameByte(unsigned char c)
{
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Walks one document: references outside CDATA sections, comments and
// processing instructions are checked, tags are read with their attributes,
// and every element is closed by an end tag of its own name, inside a single
// root with nothing but blanks, comments and processing instructions around
// it. Markup declarations are refused.
class MarkupWalk {
public:
    explicit MarkupWalk(std::string_view body) : body_(body) {}

    bool Valid()
    {
        bool rootSeen = false;
        while (at_ < body_.size()) {
            const char c = body_[at_];
            if (c == '&') {
                if (open_.empty() || !Reference())
                    return false;
            } else if (c == '<') {
                const std::string_view rest = body_.substr(at_);
                if (rest.substr(0, 4) == "<!--") {
                    if (!Comment())
                        return false;
                } else if (rest.substr(0, 2) == "<?") {
                    if (!ProcessingInstruction())
                        return false;
                } else if (rest.substr(0, 9) == "<![CDATA[") {
                    if (open_.empty() || !SkipPast("]]>"))
                        return false;
                } else if (rest.substr(0, 2) == "<!") {
                    return false;  // a document type or other markup declaration
                } else if (rest.substr(0, 2) == "</") {
                    if (!EndTag())
                        return false;
                    if (open_.empty())
                        return TrailerOnly();
                } else {
                    if (open_.empty() && rootSeen)
                        return false;
                    rootSeen = true;
                    if (!StartTag())
                        return false;
                    if (open_.empty())  // a root that closed itself
                        return TrailerOnly();
                }
            } else if (!open_.empty()) {
                // Text: on to the next reference or markup.
                while (++at_ < body_.size() && body_[at_] != '<' && body_[at_] != '&') {
                }
            } else {
                if (!IsBlank(c))
                    return false;  // text outside the root element
                ++at_;
            }
        }
        return false;  // no root, or one left open
    }

private:
    bool SkipPast(std::string_view terminator)
    {
        const auto end = body_.find(terminator, at_ + 2);
        if (end == std::string_view::npos)
            return false;
        at_ = end + terminator.size();
        return true;
    }

    // After the root: blanks, comments and processing instructions only.
    bool TrailerOnly()
    {
        while (at_ < body_.size()) {
            const std::string_view rest = body_.substr(at_);
            if (IsBlank(rest[0]))
                ++at_;
            else if (rest.substr(0, 4) == "<!--") {
                if (!Comment())
                    return false;
            } else if (rest.substr(0, 2) == "<?") {
                if (!ProcessingInstruction())
                    return false;
            } else
                return false;
        }
        return true;
    }

    // "<!--" text "-->", where the text holds no "--" and does not end in "-".
    bool Comment()
    {
        const std::size_t begin = at_ + 4;
        const auto end = body_.find("--", begin);
        if (end == std::string_view::npos || body_.substr(end, 3) != "-->")
            return false;
        at_ = end + 3;
        return true;
    }

    // "<?" target, then "?>" or blanks and any text up to "?>". The target is
    // a name; "xml" in any case is the declaration, which may only open the
    // document.
    bool ProcessingInstruction()
    {
        const std::size_t begin = at_;
        at_ += 2;
        const std::string_view target = Name();
        if (target.empty() || (EqualsNoCase(target, "xml") && (begin != 0 || target != "xml")))
            return false;
        if (body_.substr(at_, 2) == "?>") {
            at_ += 2;
            return true;
        }
        if (!SkipBlanks())
            return false;
        const auto end = body_.find("?>", at_);
        if (end == std::string_view::npos)
            return false;
        at_ = end + 2;
        return true;
    }

    // The reference whose name lies between "&" and ";".
    bool Reference()
    {
        // The deserialiser reads at most six characters after the "&"; of a
        // longer reference it decodes those six and leaves the rest and the
        // ";" in the value ("&#x1D11E;" reads as the character and ";",
        // "&#0000066;" as U+0006 and "6;"). Such a reply cannot be read as
        // it was sent. WCF writes characters outside ASCII as UTF-8 and
        // references only to a few control characters, all shorter.
        constexpr std::size_t MaxReferenceLength = 6;
        const auto end = body_.find(';', at_ + 1);
        if (end == std::string_view::npos || end - at_ - 1 > MaxReferenceLength ||
            !ReferenceValid(body_.substr(at_ + 1, end - at_ - 1)))
            return false;
        at_ = end + 1;
        return true;
    }

    std::string_view Name()
    {
        const std::size_t begin = at_;
        if (at_ >= body_.size() || !IsNameStart(static_cast<unsigned char>(body_[at_])))
            return {};
        while (at_ < body_.size() && IsNameByte(static_cast<unsigned char>(body_[at_])))
            ++at_;
        return body_.substr(begin, at_ - begin);
    }

    bool SkipBlanks()
    {
        const std::size_t begin = at_;
        while (at_ < body_.size() && IsBlank(body_[at_]))
            ++at_;
        return at_ > begin;
    }

    bool StartTag()
    {
        ++at_;  // "<"
        const std::string_view name = Name();
        if (name.empty())
            return false;
        for (;;) {
            const bool blank = SkipBlanks();
            if (at_ >= body_.size())
                return false;
            if (body_[at_] == '>') {
                ++at_;
                open_.push_back(name);
                return true;
            }
            if (body_.substr(at_, 2) == "/>") {
                at_ += 2;
                return true;
            }
            if (!blank || !Attribute())
                return false;
        }
    }

    // name = "value" or 'value': no "<" in the value, references checked.
    bool Attribute()
    {
        if (Name().empty())
            return false;
        SkipBlanks();
        if (at_ >= body_.size() || body_[at_] != '=')
            return false;
        ++at_;
        SkipBlanks();
        if (at_ >= body_.size() || (body_[at_] != '"' && body_[at_] != '\''))
            return false;
        const char quote = body_[at_++];
        while (at_ < body_.size() && body_[at_] != quote) {
            if (body_[at_] == '<')
                return false;
            if (body_[at_] == '&') {
                if (!Reference())
                    return false;
            } else {
                ++at_;
            }
        }
        if (at_ >= body_.size())
            return false;
        ++at_;
        return true;
    }

    bool EndTag()
    {
        at_ += 2;  // "</"
        const std::string_view name = Name();
        SkipBlanks();
        if (name.empty() || open_.empty() || open_.back() != name || at_ >= body_.size() || body_[at_] != '>')
            return false;
        ++at_;
        open_.pop_back();
        return true;
    }

    std::string_view body_;
    std::size_t at_ = 0;
    std::vector<std::string_view> open_;  // the elements not yet closed, innermost last
};

}  // namespace

bool ReplyWellFormed(std::string_view body)
{
    if (body.substr(0, 3) == "\xEF\xBB\xBF")
        body.remove_prefix(3);
    const Encoding encoding = DeclaredEncoding(body);
    return encoding != Encoding::Unknown && CharactersValid(body, encoding) && MarkupWalk(body).Valid();
}
