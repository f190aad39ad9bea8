#include "service/XmlElementText.h"

namespace {

bool IsNameChar(char c)
{
    return c != '<' && c != '>' && c != '/' && c != '=' && c != '"' && c != '\'' && c != ' ' && c != '\t' &&
           c != '\r' && c != '\n';
}

bool IsTagNameEnd(std::string_view xml, std::size_t at)
{
    return at >= xml.size() || !IsNameChar(xml[at]);
}

// Whether the tag "<name..." or "</name..." at `at` names exactly `name`.
bool TagNamed(std::string_view xml, std::size_t nameAt, std::string_view name)
{
    return xml.substr(nameAt, name.size()) == name && IsTagNameEnd(xml, nameAt + name.size());
}

// When a comment, CDATA section or processing instruction starts at `at`
// (its "<"), where it ends (just past its terminator, or the end of xml);
// otherwise `at` itself. Tag names inside them are text, not tags.
std::size_t PastNonTag(std::string_view xml, std::size_t at)
{
    const std::string_view rest = xml.substr(at);
    std::string_view terminator;
    if (rest.substr(0, 4) == "<!--")
        terminator = "-->";
    else if (rest.substr(0, 9) == "<![CDATA[")
        terminator = "]]>";
    else if (rest.substr(0, 2) == "<?")
        terminator = "?>";
    else
        return at;
    const auto end = xml.find(terminator, at + 2);
    return end == std::string_view::npos ? xml.size() : end + terminator.size();
}

}  // namespace

std::size_t FindStartTag(std::string_view xml, std::string_view localName)
{
    for (std::size_t lt = xml.find('<'); lt != std::string_view::npos; lt = xml.find('<', lt)) {
        const std::size_t past = PastNonTag(xml, lt);
        if (past != lt) {
            lt = past;
            continue;
        }
        // "<name" or "<prefix:name", the name ending where the tag's name ends.
        std::size_t nameEnd = lt + 1;
        while (nameEnd < xml.size() && IsNameChar(xml[nameEnd]))
            ++nameEnd;
        const std::string_view qname = xml.substr(lt + 1, nameEnd - lt - 1);
        const auto colon = qname.find(':');
        const std::string_view local = colon == std::string_view::npos ? qname : qname.substr(colon + 1);
        if (local == localName && colon != 0)
            return lt;
        ++lt;
    }
    return std::string_view::npos;
}

std::string_view ElementContent(std::string_view element)
{
    const auto open = element.find('>');
    if (open == std::string_view::npos)
        return element;
    const std::size_t begin = open + 1;
    if (open > 0 && element[open - 1] == '/')
        return {};

    const auto lt = element.find('<');
    if (lt == std::string_view::npos || lt > open)
        return element.substr(begin);
    std::size_t nameEnd = lt + 1;
    while (nameEnd < element.size() && IsNameChar(element[nameEnd]))
        ++nameEnd;
    const std::string_view name = element.substr(lt + 1, nameEnd - lt - 1);
    if (name.empty())
        return element.substr(begin);

    // Walk the tags after the start tag, counting nested elements of the same
    // name, until the end tag of the first one.
    int depth = 0;
    for (std::size_t at = element.find('<', begin); at != std::string_view::npos; at = element.find('<', at + 1)) {
        if (const std::size_t past = PastNonTag(element, at); past != at) {
            at = past - 1;
            continue;
        }
        if (element.substr(at, 2) == "</") {
            if (!TagNamed(element, at + 2, name))
                continue;
            if (depth == 0)
                return element.substr(begin, at - begin);
            --depth;
        } else if (TagNamed(element, at + 1, name)) {
            const auto tagEnd = element.find('>', at);
            if (tagEnd == std::string_view::npos)
                break;
            if (element[tagEnd - 1] != '/')
                ++depth;
        }
    }
    return element.substr(begin);
}
