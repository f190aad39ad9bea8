#pragma once
// Is this build of the client still accepted? The authority's web server
// holds a version file whose text after the last "=" lists the accepted
// versions separated by single spaces. It is fetched with a plain HTTP/1.0
// GET over a TCP socket, directly (no proxy, no TLS), on port 80 unless the
// URL's host names another port (host:port, which tests use).
//
// Never hangs: connecting, each receive and the whole exchange have
// time-outs, and the reply is capped in size.
#include <chrono>
#include <cstddef>
#include <string>

struct UrlParts {
    std::string Host;      // may carry ":port"
    std::string Path;      // "/" when the URL names only a host
    std::string FileName;  // the path's last segment
};

// "http://" (and then "https://") is removed; the host runs to the first "/".
UrlParts SplitUrl(const std::string& url);

// A connected TCP socket, closed when it goes out of scope.
class SocketHandle {
public:
    SocketHandle() = default;
    explicit SocketHandle(int fd) : fd_(fd) {}
    ~SocketHandle();
    SocketHandle(SocketHandle&& other) noexcept : fd_(other.release()) {}
    SocketHandle& operator=(SocketHandle&& other) noexcept;
    SocketHandle(const SocketHandle&) = delete;
    SocketHandle& operator=(const SocketHandle&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release();

private:
    int fd_ = -1;
};

// Connects to the host (a name or a dotted IPv4 address, optionally with
// ":port"; port 80 otherwise). An empty handle when the host cannot be found
// ("Host address invalid..." is logged) or the connection fails.
SocketHandle ConnectHost(const std::string& host);

struct HttpGetResult {
    std::string Body;    // empty when nothing came back
    std::size_t BodyLength = 0;
    std::string Header;  // status line and headers through the blank line
    bool Answered = false;  // an HTTP reply came back (it begins with "HTTP/")
};

// The raw GET: "GET <path> HTTP/1.0", "Host: <host>", blank line; reads until
// the server closes. The status is not examined: an error page is a body too.
// A reply without the blank line after its headers has an empty body.
HttpGetResult HttpGet(const std::string& url);

// What the version check found out. A server that could not be reached (no
// such host, refused, timed out, closed without an HTTP reply) says nothing
// about the version: on a network that only lets traffic out through a proxy
// that is what every check gets.
enum class VersionCheckOutcome {
    Listed,     // the version file lists ProgramVersion
    NotListed,  // the server answered, and its reply does not list it
    NoReply,    // no HTTP reply at all: the version could not be checked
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
