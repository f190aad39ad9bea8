/*
 * Fetches the version file with a hand-built HTTP/1.0 GET and decides whether ProgramVersion is
 * listed in it. CheckVersionOutcome starts the sockets library, takes the server profile's URL and
 * the route from the proxy settings, and hands both to HttpGet. HttpGet connects directly or
 * through the proxy, sends the request, and reads until the server closes, the size cap is reached
 * or time runs out. It then splits the reply into status, header and body. The outcome sets aside
 * replies that are not HTTP, that carry 407 or 5xx, or that are incomplete, and searches only a
 * complete body.
 */
#include "dialogs/VersionCheck.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "base/SocketsLibrary.h"
#include "dialogs/ProxyAuthorization.h"
#include "dialogs/VersionCheckSocket.h"
#include "log/Log.h"
#include "service/ProxySettings.h"
#include "service/ServerProfile.h"
#include "session/EnrolmentSession.h"

VersionCheckTimeouts& TheVersionCheckTimeouts()
{
    // A function-local static, created on the first call and shared by every caller, so a change a
    // test makes holds for every later check.
    static VersionCheckTimeouts timeouts;
    return timeouts;
}

UrlParts SplitUrl(const std::string& url)
{
    std::string rest = url;
    if (rest.rfind("http://", 0) == 0)
        rest.erase(0, 7);
    if (rest.rfind("https://", 0) == 0)
        rest.erase(0, 8);
    UrlParts parts;
    const auto slash = rest.find('/');
    if (!rest.empty() && slash != std::string::npos) {
        parts.Host = rest.substr(0, slash);
        parts.Path = rest.substr(slash);
        parts.FileName = parts.Path.substr(parts.Path.rfind('/') + 1);
    } else {
        parts.Host = rest;
        parts.Path.assign(1, '/');  // (assigning the literal trips a false GCC 12 -Wrestrict)
    }
    return parts;
}

namespace {

// "name:port" -> name and port; anything else is a name on port 80.
void SplitHostPort(const std::string& host, std::string& name, int& port)
{
    // The defaults are set first, so each rejected suffix keeps the whole text on port 80.
    // Example: "name:8080" gives name and 8080, while "name:", "name:x" and "name:70000" stay
    // whole on port 80.
    name = host;
    port = 80;
    const auto colon = host.rfind(':');
    if (colon == std::string::npos || colon + 1 == host.size())
        return;
    int parsed = 0;
    const char* begin = host.data() + colon + 1;
    const char* end = host.data() + host.size();
    const auto [next, error] = std::from_chars(begin, end, parsed);
    if (error != std::errc() || next != end || parsed <= 0 || parsed > 65535)
        return;
    name = host.substr(0, colon);
    port = parsed;
}

void Append(SecretText& to, std::string_view text)
{
    for (const char c : text)
        to.append(c);
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// "HTTP/x.y NNN reason": NNN, or 0 when the status line has no such code.
int StatusCode(std::string_view reply)
{
    // Only the first line is examined. For "HTTP/1.0 404 Not Found" the space is at 8 and "404" is
    // followed by a space, giving 404. "HTTP/1.0 40" is too short, and "HTTP/1.0 4041" fails on
    // the character after the code; both give 0.
    const std::string_view line = reply.substr(0, reply.find_first_of("\r\n"));
    const auto space = line.find(' ');
    if (space == std::string_view::npos || line.size() < space + 4)
        return 0;
    const std::string_view code = line.substr(space + 1, 3);
    if (!std::all_of(code.begin(), code.end(), IsDigit) || (line.size() > space + 4 && line[space + 4] != ' '))
        return 0;
    return (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
}

// The body length that the headers announce: nothing when there is no
// Content-Length, and a broken reply when one is not a plain decimal number
// or two disagree (the body's end is then unknown).
struct DeclaredLength {
    bool Present = false;
    bool Valid = true;
    std::uint64_t Length = 0;
};

DeclaredLength ContentLength(std::string_view header)
{
    constexpr std::string_view name = "content-length:";
    DeclaredLength declared;
    // Starts after the first newline, so the status line is never read as a header; each line runs
    // to the next "\n", and a trailing "\r" is trimmed below.
    for (std::size_t at = header.find('\n'); at != std::string_view::npos && at + 1 < header.size();) {
        const std::size_t next = header.find('\n', at + 1);
        std::string_view line = header.substr(at + 1, next == std::string_view::npos ? std::string_view::npos
                                                                                      : next - at - 1);
        at = next;
        // Only the header's characters are lowered before the compare, since name is already lower
        // case.
        if (line.size() < name.size() ||
            !std::equal(name.begin(), name.end(), line.begin(),
                        [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
            continue;
        std::string_view value = line.substr(name.size());
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
            value.remove_suffix(1);
        std::uint64_t length = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
        // A sign, a blank inside the value or a second Content-Length with another number marks
        // the reply broken; a repeated equal value is accepted.
        if (value.empty() || !IsDigit(value.front()) || error != std::errc() || end != value.data() + value.size() ||
            (declared.Present && length != declared.Length)) {
            declared.Valid = false;
            return declared;
        }
        declared.Present = true;
        declared.Length = length;
    }
    return declared;
}

}  // namespace

SocketHandle ConnectHost(const std::string& host)
{
    std::string name;
    int port = 80;
    SplitHostPort(host, name, port);
    return ConnectTo(name, port);
}

HttpRoute VersionCheckRoute()
{
    const ProxySettings& proxy = TheProxySettings();
    HttpRoute route;
    // A port of 0 or below means no proxy: the other proxy fields are ignored and the route stays
    // direct.
    if (proxy.Port > 0) {
        route.ProxyHost = proxy.Host;
        route.ProxyPort = proxy.Port;
        route.ProxyUser = proxy.UserName;
        route.ProxyPassword = proxy.Password.Copy();
    }
    return route;
}

HttpGetResult HttpGet(const std::string& url, const HttpRoute& route)
{
    const UrlParts parts = SplitUrl(url);
    const bool proxied = route.ProxyPort > 0;
    // Through a proxy, the connection goes to the proxy, and the URL's host, with any ":port", is
    // only named in the request.
    const SocketHandle socket = proxied ? ConnectTo(route.ProxyHost, route.ProxyPort) : ConnectHost(parts.Host);
    HttpGetResult result;
    if (!socket)
        return result;

    // A proxy is asked for the absolute URI, with the http scheme: the check
    // never uses TLS, even for an https URL.
    const std::string target = proxied ? "http://" + parts.Host + parts.Path : parts.Path;
    // HTTP/1.0 has no persistent connection by default, so the server closes after its reply and
    // the reading loop can end on that close.
    const std::string head = "GET " + target + " HTTP/1.0\r\nHost: " + parts.Host + "\r\n";
    // The proxy credentials are only in the request, which is overwritten
    // when it goes, and never in what is echoed.
    SecretText request;
    {
        SecretText authorization;
        if (proxied && !route.ProxyUser.empty())
            authorization = BasicProxyAuthorization(route.ProxyUser, route.ProxyPassword);
        // The extra 32 bytes cover the header name, its "\r\n" and the closing blank line, 25
        // bytes in all, so the reserved space holds the whole request.
        request.reserve(head.size() + authorization.size() + 32);
        Append(request, head);
        if (!authorization.empty()) {
            Append(request, "Proxy-Authorization: ");
            Append(request, authorization.view());
            Append(request, "\r\n");
        }
        Append(request, "\r\n");
    }
    std::printf("Buffer being sent:\n%s\r\n", head.c_str());
    std::fflush(stdout);
    if (!SendAll(socket, request.view()))
        return result;

    // The deadline is fixed once here, so the whole-exchange limit covers all the receives
    // together.
    const auto deadline = std::chrono::steady_clock::now() + TheVersionCheckTimeouts().Whole;
    std::string received;
    bool closed = false;  // the server ended the reply by closing
    char piece[512];
    for (;;) {
        const long got = ReceivePiece(socket, piece, sizeof piece, deadline);
        // closed is true only when the last call returned 0; a time-out or an error (-1) leaves it
        // false, and a reply without Content-Length is then incomplete.
        closed = got == 0;
        if (got <= 0)
            break;
        // The cap is tested before each append, so received can end up to 511 bytes past
        // MaxVersionReplyBytes.
        if (received.size() >= MaxVersionReplyBytes)
            break;  // more than the cap: what was kept is cut short
        received.append(piece, static_cast<std::size_t>(got));
    }
    if (received.empty())
        return result;
    // Answered only says that the reply begins with "HTTP/"; a status line without a code still
    // counts, with Status 0.
    result.Answered = received.rfind("HTTP/", 0) == 0;
    result.Status = result.Answered ? StatusCode(received) : 0;

    std::size_t headerEnd = received.find("\r\n\r\n");
    if (headerEnd == std::string::npos)
        headerEnd = received.find("\n\r\n\r");
    if (headerEnd == std::string::npos) {
        result.Header = received;  // no end of headers: nothing counts as body
        return result;
    }
    // Header keeps the four separator bytes, and Body starts right after them.
    result.Header = received.substr(0, headerEnd + 4);
    result.Body = received.substr(headerEnd + 4);
    result.BodyLength = result.Body.size();
    const DeclaredLength declared = ContentLength(result.Header);
    // Example: Content-Length 12 with 12 body bytes is complete even if the connection then timed
    // out. Without the header, completeness needs the server to have closed. A broken
    // Content-Length never makes a reply complete.
    result.Complete = declared.Valid && (declared.Present ? result.BodyLength >= declared.Length : closed);
    return result;
}

namespace {

// Pieces of text between separators, empty pieces skipped.
std::vector<std::string> SplitSkippingEmpty(const std::string& text, char separator)
{
    std::vector<std::string> pieces;
    std::size_t at = 0;
    // at <= size lets the text after the last separator be read: "a==b c" split on "=" gives "a"
    // and "b c".
    while (at <= text.size()) {
        const auto next = text.find(separator, at);
        const auto end = next == std::string::npos ? text.size() : next;
        if (end > at)
            pieces.push_back(text.substr(at, end - at));
        if (next == std::string::npos)
            break;
        at = next + 1;
    }
    return pieces;
}

}  // namespace

VersionCheckOutcome CheckVersionOutcome()
{
    // Windows Sockets is started for the check and released after it (on
    // Unix there is nothing to start).
    const SocketsLibrary sockets;
    // A failed start is reported as NoReply, as any network failure is.
    if (sockets.Error() != 0) {
        LogInfo(" WSAStartup failed with error : ");
        std::printf("WSAStartup failed with error: %d\n", sockets.Error());
        std::fflush(stdout);
        return VersionCheckOutcome::NoReply;
    }
    const std::string& url = TheServerProfile().VersionFileUrl;
    try {
        const HttpGetResult reply = HttpGet(url, VersionCheckRoute());
        if (!reply.Answered) {
            LogInfoText("Version could not be checked: no reply from " + url);
            return VersionCheckOutcome::NoReply;
        }
        // The proxy's own refusal, or a server that failed: the version file
        // was not read.
        if (reply.Status == 407 || (reply.Status >= 500 && reply.Status <= 599)) {
            LogInfoText("Version could not be checked: status " + std::to_string(reply.Status) + " for " + url);
            return VersionCheckOutcome::NoReply;
        }
        if (!reply.Complete) {
            LogInfoText("Version could not be checked: the reply was cut short, from " + url);
            return VersionCheckOutcome::NoReply;
        }
        // A complete but empty body lists no version.
        if (reply.BodyLength == 0)
            return VersionCheckOutcome::NotListed;
        // Only the text after the last "=" is searched, split on spaces; runs of spaces give no
        // empty entries. With the body "versions=2.1 2.2" and ProgramVersion "2.2", the result is
        // Listed.
        const std::vector<std::string> sections = SplitSkippingEmpty(reply.Body, '=');
        if (sections.empty())
            return VersionCheckOutcome::NotListed;
        for (const std::string& version : SplitSkippingEmpty(sections.back(), ' '))
            if (version == ProgramVersion)
                return VersionCheckOutcome::Listed;
        return VersionCheckOutcome::NotListed;
    } catch (...) {
        LogInfo(" Failed to load url for version checking.. ");
        return VersionCheckOutcome::NoReply;
    }
}

std::string CheckVersion()
{
    // NotListed and NoReply both give empty text, so the caller cannot tell them apart.
    return CheckVersionOutcome() == VersionCheckOutcome::Listed ? std::string(ProgramVersion) : std::string();
}
