#pragma once
// A bare HTTP client for requests that SimServer's helpers cannot send: a body
// streamed piece by piece (chunked, compressed, past any size limit). The
// server may answer and close before the body is all sent; the client then
// stops sending and reads what was answered.
#include "tests/support/SimServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

namespace simtest {

struct RawReply {
    int status = 0;       // 0 when no HTTP answer came
    std::string head;     // status line and headers
    std::string body;
    size_t bodyBytesSent = 0;  // of the request body, before the server stopped taking it
};

// next() fills the next piece of the body and returns false when there is no
// more; it is asked again only while the server takes what was sent. The
// sending side stays open: the server answers a request whose sender has
// half-closed the connection with nothing.
inline RawReply SendStreamed(int port, const std::string& head, const std::function<bool(std::string&)>& next)
{
    RawReply reply;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return reply;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return reply;
    const auto sendAll = [fd](const std::string& bytes) {
        for (size_t sent = 0; sent < bytes.size();) {
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    };
    if (sendAll(head)) {
        std::string piece;
        while (next(piece)) {
            if (!sendAll(piece))
                break;
            reply.bodyBytesSent += piece.size();
        }
    }

    std::string raw;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;  // closed, or reset after the answer
        raw.append(buf, static_cast<size_t>(n));
    }
    const auto end = raw.find("\r\n\r\n");
    if (end == std::string::npos)
        return reply;
    reply.head = raw.substr(0, end);
    reply.body = raw.substr(end + 4);
    const auto space = reply.head.find(' ');
    if (space != std::string::npos)
        reply.status = std::atoi(reply.head.c_str() + space + 1);
    return reply;
}

// A body given whole, sent in pieces of at most pieceSize bytes.
inline std::function<bool(std::string&)> Pieces(std::string body, size_t pieceSize = 65536)
{
    return [body = std::move(body), pieceSize, at = size_t(0)](std::string& piece) mutable {
        if (at >= body.size())
            return false;
        piece = body.substr(at, pieceSize);
        at += piece.size();
        return true;
    };
}

}  // namespace simtest
