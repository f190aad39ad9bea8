/*
 * Turns the Base64 text of a reply value, as found in raw XML, into bytes and writes them to a
 * private file. DecodePfxText builds a string of Base64 characters alone, resolving references and
 * dropping whitespace, restores missing padding, and then hands the string to Base64Decode.
 * SavePfxFile decodes before it looks at the path, then passes the bytes to
 * ReplaceWithPrivateFile. Every failure ends the save with a reason in PfxSaveResult.
 */
#include "certreq/PfxFile.h"

#include "session/EnrolmentSession.h"
#include "certreq/Base64.h"
#include "certreq/PrivateFile.h"
#include "log/Log.h"

namespace {

// Resolves the XML reference starting at text[pos] == '&'. Returns the
// character it stands for and moves pos past the ';'; nothing when it is not
// a well-formed reference.
std::optional<char32_t> ResolveReference(std::string_view text, std::size_t& pos)
{
    const std::size_t end = text.find(';', pos);
    // The ';' must lie within 12 characters of the '&', which limits the name to 11 characters.
    if (end == std::string_view::npos || end - pos > 12)
        return std::nullopt;
    const std::string_view name = text.substr(pos + 1, end - pos - 1);
    std::optional<char32_t> value;
    if (name == "amp")
        value = U'&';
    else if (name == "lt")
        value = U'<';
    else if (name == "gt")
        value = U'>';
    else if (name == "quot")
        value = U'"';
    else if (name == "apos")
        value = U'\'';
    else if (name.size() >= 2 && name[0] == '#') {
        // "#xD" gives the hex digits "D", value 13; "#" alone, or "#x" with no digits, is refused.
        const bool hex = name[1] == 'x' || name[1] == 'X';
        const std::string_view digits = name.substr(hex ? 2 : 1);
        if (digits.empty())
            return std::nullopt;
        char32_t v = 0;
        for (char c : digits) {
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                return std::nullopt;
            v = v * (hex ? 16 : 10) + static_cast<char32_t>(d);
            // Checking after each step keeps v at most 0x10FFFF before the next multiply, so it
            // never wraps.
            if (v > 0x10FFFF)
                return std::nullopt;
        }
        value = v;
    }
    if (value)
        pos = end + 1;
    return value;
}

bool IsBase64Char(char32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '=';
}

bool IsSkippedSpace(char32_t c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

std::optional<std::vector<std::uint8_t>> DecodePfxText(std::string_view text, std::string* error)
{
    auto fail = [error](const std::string& why) -> std::optional<std::vector<std::uint8_t>> {
        if (error)
            *error = why;
        return std::nullopt;
    };

    // The Base64 characters alone, references resolved and blanks dropped.
    std::string plain;
    plain.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t c;
        if (text[pos] == '&') {
            const std::size_t at = pos;
            const auto resolved = ResolveReference(text, pos);
            if (!resolved)
                return fail("Malformed character reference at position " + std::to_string(at));
            c = *resolved;
        } else {
            // Bytes at or above 0x80 become values 128 to 255, which are not Base64 and fail
            // below.
            c = static_cast<unsigned char>(text[pos]);
            ++pos;
        }
        // A resolved reference is judged like a literal character: &#xD; is skipped, while &amp;
        // gives '&' and fails.
        if (IsSkippedSpace(c))
            continue;
        if (!IsBase64Char(c))
            return fail("Unexpected character in the certificate text at position " +
                        std::to_string(pos - 1));
        plain.push_back(static_cast<char>(c));
    }
    if (plain.empty())
        return fail("The certificate text is empty");
    // A last group of two or three characters without its padding still
    // carries whole bytes; a single dangling character does not.
    if (plain.find('=') == std::string::npos) {
        // Without any '=', "TWE" gets one '=' and "TQ" gets two; five characters leave one
        // dangling and fail. Text that has an '=' is left for Base64Decode to judge.
        if (plain.size() % 4 == 1)
            return fail("The certificate text ends in an incomplete group");
        plain.append((4 - plain.size() % 4) % 4, '=');
    }
    auto bytes = Base64Decode(plain);
    if (!bytes)
        return fail("The certificate text is not valid Base64");
    return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

PfxSaveResult SavePfxFile(const std::string& path, std::string_view xmlBase64)
{
    PfxSaveResult result;
    std::string why;
    const auto bytes = DecodePfxText(xmlBase64, &why);
    if (!bytes) {
        result.Error = why;
        LogErrorText("Certificate file not saved: " + why);
        return result;
    }
    // An empty path is checked after decoding and returns without a log line.
    if (path.empty()) {
        result.Error = "No file name was given";
        return result;
    }

    if (!ReplaceWithPrivateFile(path, *bytes, why)) {
        result.Error = why;
        LogErrorText("Certificate file not saved: " + why);
        return result;
    }
    LogInfo("Encryption certificate file saved");
    result.Saved = true;
    return result;
}

PfxSaveResult SavePfxFile(const std::string& path)
{
    return SavePfxFile(path, Session().EncryptionKeyText);
}
