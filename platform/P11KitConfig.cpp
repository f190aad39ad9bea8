/*
 * Implements the reading rules the header lists, over text and option maps only; no file is opened
 * here. ParseP11KitConfig turns a file's text into options or an error, and the module listing
 * then names, merges, filters, locates and orders modules with the other helpers.
 */
#include "platform/P11KitConfig.h"

#include <errno.h>
#include <stdlib.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// isspace in the C locale, whatever locale the window has set.
bool Space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool Alnum(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A C string of the bytes: up to the first NUL.
std::string CText(std::string_view bytes)
{
    // With no NUL, find gives npos and substr keeps every byte.
    return std::string(bytes.substr(0, bytes.find('\0')));
}

bool ListDelimiter(char c)
{
    return c == ',' || Space(c);
}

// Whether name is in the list, with p11-kit's own way of searching it.
bool InList(const std::string& list, const std::string& name)
{
    std::size_t start = 0;
    while (start < list.size()) {
        // A match counts only with a delimiter or the list's edge on both sides: "foo" in
        // "xfoo,foo" is found at 1 after x and passed over, then found at 5 after a comma and
        // accepted.
        const std::size_t where = list.find(name, start);
        if (where == std::string::npos)
            return false;
        if (where != 0 && !ListDelimiter(list[where - 1])) {
            start += name.size();
            continue;
        }
        const std::size_t after = where + name.size();
        if (after == list.size() || ListDelimiter(list[after]))
            return true;
        start = after;
    }
    return false;
}

}  // namespace

P11KitParse ParseP11KitConfig(std::string_view text)
{
    P11KitParse parse;
    P11KitOptions options;
    while (!text.empty()) {
        // A PEM block starts at the very start of a line, before any trimming.
        if (text.substr(0, text.find('\0')).starts_with("-----BEGIN ")) {
            parse.error = "unexpected pem block";
            return parse;
        }
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a line feed takes the rest of text, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        while (!line.empty() && Space(line.front()))
            line.remove_prefix(1);
        while (!line.empty() && Space(line.back()))
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            // A line that starts with '[' is refused either way; only the message depends on the
            // closing ']'.
            parse.error = line.back() == ']' ? "unexpected section header" : "invalid section header: missing braces";
            return parse;
        }
        // Only the first colon splits: "a: b:c" gives name a and value b:c.
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            parse.error = "invalid field line: no colon";
            return parse;
        }
        std::string_view name = line.substr(0, colon);
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && Space(value.front()))
            value.remove_prefix(1);
        while (!name.empty() && Space(name.back()))
            name.remove_suffix(1);
        // Assignment, so a later line with a name replaces the earlier one; an empty name is
        // stored like any other.
        options[CText(name)] = CText(value);
    }
    parse.options = std::move(options);
    return parse;
}

std::string P11KitModuleName(const std::string& fileName)
{
    constexpr std::string_view Suffix = ".module";
    // Only a name of letters, digits, "_", "-" and "." that starts with a letter or digit loses
    // ".module": "opensc.module" gives opensc, but "my x.module" and ".module" itself stay whole.
    bool valid = !fileName.empty() && Alnum(fileName.front());
    for (std::size_t i = 1; valid && i < fileName.size(); ++i) {
        const char c = fileName[i];
        valid = Alnum(c) || c == '_' || c == '-' || c == '.';
    }
    if (valid && fileName.size() > Suffix.size() && fileName.ends_with(Suffix))
        return fileName.substr(0, fileName.size() - Suffix.size());
    return fileName;
}

void MergeP11KitDefaults(P11KitOptions& into, const P11KitOptions& defaults)
{
    for (const auto& option : defaults)
        into.insert(option);  // an option already there stays
}

bool P11KitModuleEnabled(const P11KitOptions& options, const std::string& programName)
{
    const auto enableIn = options.find("enable-in");
    const auto disableIn = options.find("disable-in");
    // When enable-in is present it decides alone: disable-in is then ignored, and an empty program
    // name is never enabled by it.
    if (enableIn != options.end())
        return !programName.empty() && InList(enableIn->second, programName);
    if (disableIn != options.end())
        return programName.empty() || !InList(disableIn->second, programName);
    return true;
}

std::string P11KitLibraryPath(const std::string& module, const std::string& moduleFolder)
{
    if (!module.empty() && module.front() == '/')
        return module;
    // Joined with one slash; slashes at the end of the name go.
    std::string folder = moduleFolder;
    // A lone "/" is kept: "/" and "x" give "/x", and "/usr/lib/pkcs11//" and "opensc.so/" give
    // "/usr/lib/pkcs11/opensc.so".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    std::string name = module;
    while (!name.empty() && name.back() == '/')
        name.pop_back();
    if (name.empty())
        return folder;
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder + name;
}

bool P11KitRemoteKnown(const std::string& remote)
{
    if (remote.starts_with("unix:path=/")) {
        // The path is percent-encoded: every '%' takes two hex digits.
        auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
        // Each search resumes three characters on, past a checked escape: "%2F" passes, and a
        // trailing "%2" fails.
        for (std::size_t at = remote.find('%'); at != std::string::npos; at = remote.find('%', at + 3)) {
            if (at + 2 >= remote.size() || !hex(remote[at + 1]) || !hex(remote[at + 2]))
                return false;
        }
        return true;
    }
    return remote.starts_with("|") || remote.starts_with("vsock:");
}

int P11KitPriority(const P11KitOptions& options)
{
    const auto found = options.find("priority");
    // atoi reads a leading number: "10x" gives 10 and "high" gives 0.
    return found == options.end() ? 0 : std::atoi(found->second.c_str());
}
