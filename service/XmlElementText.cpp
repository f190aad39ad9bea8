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

}  // namespace

std::size_t FindStartTag(std::string_view xml, std::string_view localName)
{
    for (std::size_t at = xml.find(localName); at != std::string_view::npos; at = xml.find(localName, at + 1)) {
        if (!IsTagNameEnd(xml, at + localName.size()))
            continue;
        // Back over an optional "prefix:" to the "<".
        std::size_t begin = at;
        if (begin > 0 && xml[begin - 1] == ':') {
            --begin;
            while (begin > 0 && IsNameChar(xml[begin - 1]) && xml[begin - 1] != ':')
                --begin;
            if (begin + 1 == at)  // ":" with no prefix before it
                continue;
        }
        if (begin > 0 && xml[begin - 1] == '<')
            return begin - 1;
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
