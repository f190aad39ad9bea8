#pragma once
// Is this build of the client still accepted? The authority's web server
// holds a version file whose text after the last "=" lists the accepted
// versions separated by single spaces. It is fetched with a plain HTTP/1.0
// GET over a TCP socket (no TLS), on port 80 unless the URL's host names
// another port (host:port, which tests use). When a proxy is set for the
// service calls (ProxySettings with a port above 0) the request goes through
// it, as they do; otherwise it goes directly to the server.
//
// Never hangs: connecting, each receive and the whole exchange have
// time-outs, and the reply is capped in size.
#include <chrono>
#include <cstddef>
#include <string>

#include "base/SocketHandle.h"
#include "session/SecretText.h"

struct UrlParts {
    std::string Host;      // may carry ":port"
    std::string Path;      // "/" when the URL names only a host
    std::string FileName;  // the path's last segment
};

// "http://" (and then "https://") is removed; the host runs to the first "/".
UrlParts SplitUrl(const std::string& url);

// Connects to the host (a name or a dotted IPv4 address, optionally with
// ":port"; port 80 otherwise). An empty handle when the host cannot be found
// ("Host address invalid..." is logged) or the connection fails.
SocketHandle ConnectHost(const std::string& host);

struct HttpGetResult {
    std::string Body;    // empty when nothing came back
    std::size_t BodyLength = 0;
    std::string Header;  // status line and headers through the blank line
    bool Answered = false;  // an HTTP reply came back (it begins with "HTTP/")
    int Status = 0;         // the status code; 0 when the status line has none
    // The whole reply came: its headers ended, and the body holds as many
    // bytes as its Content-Length says or, without one, ran until the server
    // closed the connection (not cut by the size cap, a time-out or a reset).
    bool Complete = false;
};

// Where the GET goes: directly to the server, or through an HTTP proxy
// (then the request line carries the absolute URI, and the Proxy-
// Authorization header when a user name is set).
struct HttpRoute {
    std::string ProxyHost;
    int ProxyPort = 0;  // 0 or below: direct
    std::string ProxyUser;
    SecretText ProxyPassword;
};

// The route the service calls take: through the proxy of ProxySettings when
// its port is above 0, else direct.
HttpRoute VersionCheckRoute();

// The raw GET: "GET <path> HTTP/1.0", "Host: <host>", blank line; reads until
// the server closes. An error page is a body too; Status and Complete say
// whether the body can be trusted. A reply without the blank line after its
// headers has an empty body.
HttpGetResult HttpGet(const std::string& url, const HttpRoute& route = {});

// What the version check found out. Only a complete reply that the server
// (not a proxy, not a failing server) gave can say that the version is not
// listed. No reply (no such host, refused, timed out, closed without an HTTP
// reply), a server error (5xx), a proxy that refused the request (407) or a
// reply cut short say nothing about the version.
enum class VersionCheckOutcome {
    Listed,     // the version file lists ProgramVersion
    NotListed,  // the server's complete reply does not list it (a 404 included)
    NoReply,    // no usable reply: the version could not be checked
};
VersionCheckOutcome CheckVersionOutcome();

// ProgramVersion when the version file of the selected server lists it,
// otherwise (including every failure) empty text.
std::string CheckVersion();

// Time-outs of the check; tests shorten them.
struct VersionCheckTimeouts {
    std::chrono::milliseconds Connect {10000};
    std::chrono::milliseconds Receive {15000};  // silence between two pieces
    std::chrono::milliseconds Whole {30000};    // the whole exchange
};
VersionCheckTimeouts& TheVersionCheckTimeouts();

inline constexpr std::size_t MaxVersionReplyBytes = 1024 * 1024;
