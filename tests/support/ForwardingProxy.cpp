/*
 * An HTTP forward proxy for tests, listening on a loopback port the kernel picks. The constructor
 * binds the listener, opens a wake pipe and starts an accept thread. That thread starts one worker
 * per connection. Each worker reads the request head, records its request line under mutex_, and
 * checks Basic Proxy-Authorization when credentials were given. It then rewrites the absolute URI
 * to a path, connects onward and relays bytes both ways. The destructor writes to the wake pipe to
 * stop the acceptor, then joins every worker. Only the acceptor adds to workers_ before that join.
 */
#include "tests/support/ForwardingProxy.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

// Packs each three bytes into 24 bits and emits four 6-bit indices. A seven-byte input such as
// "user:pw" gives two full groups plus one leftover byte, so eight characters and then two more
// with "==", twelve in all.
std::string Base64(const std::string& in)
{
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // The loop stops at the first index with fewer than three bytes left, so 0, 1 or 2 bytes
    // remain for the branches below.
    for (; i + 2 < in.size(); i += 3) {
        const unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
        out += {table[v >> 18 & 63], table[v >> 12 & 63], table[v >> 6 & 63], table[v & 63]};
    }
    if (i + 1 == in.size()) {
        const unsigned v = (unsigned char)in[i] << 16;
        out += {table[v >> 18 & 63], table[v >> 12 & 63], '=', '='};
    } else if (i + 2 == in.size()) {
        const unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
        out += {table[v >> 18 & 63], table[v >> 12 & 63], table[v >> 6 & 63], '='};
    }
    return out;
}

// Repeats send until every byte is written, because send may write only part. MSG_NOSIGNAL makes a
// closed peer give a failed send instead of SIGPIPE, and any result of zero or less returns false.
bool SendAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool SendAll(int fd, const std::string& text)
{
    return SendAll(fd, text.data(), text.size());
}

// Case-insensitive header lookup in a raw header block.
std::string HeaderValue(const std::string& head, const std::string& name)
{
    size_t pos = 0;
    while ((pos = head.find("\r\n", pos)) != std::string::npos) {
        pos += 2;
        // The length check comes first, so neither strncasecmp nor the ':' test reads past the end
        // of head.
        if (head.size() - pos >= name.size() + 1 && strncasecmp(head.c_str() + pos, name.c_str(), name.size()) == 0 &&
            head[pos + name.size()] == ':') {
            size_t start = pos + name.size() + 1;
            while (start < head.size() && head[start] == ' ')
                ++start;
            return head.substr(start, head.find("\r\n", start) - start);
        }
    }
    return {};
}

// Tries each address getaddrinfo returns until one connects. Returns -1 if resolution fails or no
// address connects; otherwise the caller owns the returned descriptor.
int ConnectTo(const std::string& host, const std::string& port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0)
        return -1;
    int fd = -1;
    for (addrinfo* a = found; a; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) == 0)
            break;
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    freeaddrinfo(found);
    return fd;
}

}  // namespace

ForwardingProxy::ForwardingProxy(std::string user, std::string password, int upstreamNamespace)
    : upstreamNamespace_(upstreamNamespace)
{
    // With both user and password empty, no Authorization value is kept and every request is
    // forwarded.
    if (!user.empty() || !password.empty())
        expectedAuthorization_ = "Basic " + Base64(user + ":" + password);

    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // The zeroed address leaves the port at 0, so bind lets the kernel pick a free port;
    // getsockname then reads it back into port_.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 16) != 0)
        throw std::runtime_error("forwarding proxy cannot listen");
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);

    // The destructor writes one byte into this pipe to wake the acceptor's poll.
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        throw std::runtime_error("forwarding proxy cannot make its wake pipe");
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
    // The acceptor starts last, once the listener and the pipe exist.
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

// The acceptor is joined first, so workers_ cannot grow while the workers are joined. A worker may
// wait out its 10 s read or 30 s relay timeout, so destruction can take that long. Descriptors are
// closed only after all threads have ended.
ForwardingProxy::~ForwardingProxy()
{
    const char stop = 'x';
    (void)!::write(wakeWrite_, &stop, 1);
    acceptor_.join();
    for (std::thread& worker : workers_)
        worker.join();
    ::close(listener_);
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

// Returns a copy taken under the lock, because workers keep appending.
std::vector<std::string> ForwardingProxy::requestLines() const
{
    std::lock_guard lock(mutex_);
    return requestLines_;
}

void ForwardingProxy::AcceptLoop()
{
    // The workers this thread starts (and their onward connections) are in
    // its namespace; the listener stays where it was made.
    if (upstreamNamespace_ >= 0 && ::setns(upstreamNamespace_, CLONE_NEWNET) != 0)
        std::perror("forwarding proxy: cannot enter the upstream network namespace");
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        // A failed poll, for example one interrupted by a signal, is simply retried.
        if (::poll(fds, 2, -1) < 0)
            continue;
        // A byte on the wake pipe ends the loop even if a connection is also waiting.
        if (fds[1].revents)
            return;
        const int client = ::accept(listener_, nullptr, nullptr);
        if (client >= 0)
            workers_.emplace_back([this, client] { Serve(client); });
    }
}

void ForwardingProxy::Serve(int client)
{
    // Read the request head.
    std::string head;
    char buffer[8192];
    size_t end;
    // Reads until the blank line that ends the head, allowing 10 s for each wait; bytes after it,
    // the start of any body, go to rest.
    while ((end = head.find("\r\n\r\n")) == std::string::npos) {
        pollfd fd{client, POLLIN, 0};
        if (::poll(&fd, 1, 10000) <= 0) {
            ::close(client);
            return;
        }
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) {
            ::close(client);
            return;
        }
        head.append(buffer, static_cast<size_t>(n));
    }
    std::string rest = head.substr(end + 4);
    // The last header keeps its "\r\n", so HeaderValue and the header loop below find a line end
    // for every header.
    head.resize(end + 2);  // keep the last header's line end

    const std::string requestLine = head.substr(0, head.find("\r\n"));
    {
        std::lock_guard lock(mutex_);
        requestLines_.push_back(requestLine);
    }

    // A missing or different Proxy-Authorization gets a 407 and the connection is closed; nothing
    // is sent onward.
    if (!expectedAuthorization_.empty() && HeaderValue(head, "Proxy-Authorization") != expectedAuthorization_) {
        ++refused_;
        SendAll(client,
                "HTTP/1.1 407 Proxy Authentication Required\r\n"
                "Proxy-Authenticate: Basic realm=\"test\"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        ::close(client);
        return;
    }

    // "POST http://host:port/path HTTP/1.1" -> "POST /path HTTP/1.1" to host:port.
    const size_t methodEnd = requestLine.find(' ');
    const size_t uriEnd = requestLine.rfind(' ');
    std::string uri = requestLine.substr(methodEnd + 1, uriEnd - methodEnd - 1);
    const std::string scheme = "http://";
    if (methodEnd == std::string::npos || uri.rfind(scheme, 0) != 0) {
        SendAll(client, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        ::close(client);
        return;
    }
    uri.erase(0, scheme.size());
    const size_t slash = uri.find('/');
    const std::string authority = uri.substr(0, slash);
    const std::string path = slash == std::string::npos ? "/" : uri.substr(slash);
    const size_t colon = authority.rfind(':');
    const std::string host = authority.substr(0, colon);
    const std::string port = colon == std::string::npos ? "80" : authority.substr(colon + 1);

    const int upstream = ConnectTo(host, port);
    if (upstream < 0) {
        SendAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        ::close(client);
        return;
    }

    // Forward the head without the proxy's own header, then relay both ways.
    std::string forwarded = requestLine.substr(0, methodEnd + 1) + path + requestLine.substr(uriEnd) + "\r\n";
    size_t line = head.find("\r\n") + 2;
    while (line < head.size()) {
        const size_t next = head.find("\r\n", line) + 2;
        // "Proxy-Authorization:" is 20 characters; each such line is dropped whatever its case,
        // and every other header is copied with its line end.
        if (strncasecmp(head.c_str() + line, "Proxy-Authorization:", 20) != 0)
            forwarded += head.substr(line, next - line);
        line = next;
    }
    // The blank line ends the head, followed by the body bytes already read.
    forwarded += "\r\n" + rest;
    if (SendAll(upstream, forwarded)) {
        bool clientOpen = true;
        for (;;) {
            // After the client half-closes, its events are set to 0 so poll stops reporting its
            // end of stream while the response still flows back.
            pollfd fds[2] = {{upstream, POLLIN, 0}, {client, static_cast<short>(clientOpen ? POLLIN : 0), 0}};
            // Thirty seconds without traffic, or a poll error, ends the relay.
            if (::poll(fds, 2, 30000) <= 0)
                break;
            if (fds[0].revents) {
                const ssize_t n = ::recv(upstream, buffer, sizeof buffer, 0);
                // The relay ends when upstream closes or the client can no longer receive.
                if (n <= 0 || !SendAll(client, buffer, static_cast<size_t>(n)))
                    break;
            }
            if (clientOpen && fds[1].revents) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    clientOpen = false;
                    ::shutdown(upstream, SHUT_WR);
                } else if (!SendAll(upstream, buffer, static_cast<size_t>(n))) {
                    break;
                }
            }
        }
    }
    ::close(upstream);
    ::close(client);
}
