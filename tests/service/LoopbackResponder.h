#pragma once
// A raw HTTP responder on 127.0.0.1 for the service tests: it records every
// request (head and body) and answers each connection with the next scripted
// byte string, written as it is (so tests can send chunked framing, garbage,
// a truncated reply, or nothing at all before closing). A handler may instead
// build each answer from the request, and answers may be held back for a
// while, as a slow service would.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/LoopbackListener.h"

struct CapturedRequest {
    std::string head;  // request line and headers
    std::string body;
};

class LoopbackResponder {
public:
    LoopbackResponder()
    {
        const LoopbackListener listener = ListenOnLoopback(16);
        listener_ = listener.fd;
        port_ = listener.port();
        thread_ = std::thread([this] { Serve(); });
    }

    ~LoopbackResponder()
    {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }

    LoopbackResponder(const LoopbackResponder&) = delete;
    LoopbackResponder& operator=(const LoopbackResponder&) = delete;

    int port() const { return port_; }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Answers for the next connections, in order; the last one is repeated.
    void Respond(std::string raw)
    {
        std::lock_guard lock(mutex_);
        if (lastReplyUsed_)
            replies_.clear();
        lastReplyUsed_ = false;
        replies_.push_back(std::move(raw));
    }

    // From now on every answer is built from its request (scripted answers
    // are no longer used).
    void RespondWith(std::function<std::string(const CapturedRequest&)> handler)
    {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }

    // Answers whose request satisfies `which` (every answer without one) are
    // sent only after `delay`.
    void DelayAnswers(std::chrono::milliseconds delay, std::function<bool(const CapturedRequest&)> which = {})
    {
        std::lock_guard lock(mutex_);
        delay_ = delay;
        delayWhich_ = std::move(which);
    }

    // From now on every answer is sent in pieces, cut at these offsets, with a
    // pause after each so that the client receives them one by one (as when
    // a proxy passes a response on as it arrives).
    void CutAnswersAt(std::vector<std::size_t> offsets)
    {
        std::lock_guard lock(mutex_);
        cuts_ = std::move(offsets);
    }

    // From now on connections are closed at once, before reading anything.
    void HangUpOnConnect() { hangUp_ = true; }

    std::vector<CapturedRequest> Requests() const
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    CapturedRequest LastRequest() const
    {
        std::lock_guard lock(mutex_);
        return requests_.empty() ? CapturedRequest() : requests_.back();
    }

    // An HTTP/1.1 response with Content-Length.
    static std::string Http(const std::string& body, int status = 200,
                            const std::string& contentType = "text/xml; charset=utf-8")
    {
        return "HTTP/1.1 " + std::to_string(status) + " Status\r\nContent-Type: " + contentType +
               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }

    // The same body in chunks of chunkSize bytes.
    static std::string HttpChunked(const std::string& body, std::size_t chunkSize)
    {
        std::string out = "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\n"
                          "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
        for (std::size_t at = 0; at < body.size(); at += chunkSize) {
            const std::string piece = body.substr(at, chunkSize);
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
            out += size + piece + "\r\n";
        }
        return out + "0\r\n\r\n";
    }

private:
    void Serve()
    {
        while (!stop_) {
            pollfd waiting {listener_, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0)
                continue;
            const int connection = ::accept(listener_, nullptr, nullptr);
            if (connection < 0)
                continue;
            if (!hangUp_)
                Handle(connection);
            ::shutdown(connection, SHUT_RDWR);
            ::close(connection);
        }
    }

    void Handle(int connection)
    {
        timeval timeout {5, 0};
        ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        std::string received;
        char buffer[16384];
        std::size_t headEnd = std::string::npos;
        std::size_t wanted = 0;
        for (;;) {
            if (headEnd == std::string::npos) {
                headEnd = received.find("\r\n\r\n");
                if (headEnd != std::string::npos)
                    wanted = headEnd + 4 + ContentLength(received.substr(0, headEnd));
            }
            if (headEnd != std::string::npos && received.size() >= wanted)
                break;
            const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            received.append(buffer, static_cast<std::size_t>(got));
        }
        std::string reply;
        std::function<std::string(const CapturedRequest&)> handler;
        CapturedRequest request;
        std::chrono::milliseconds delay {0};
        std::vector<std::size_t> cuts;
        {
            std::lock_guard lock(mutex_);
            cuts = cuts_;
            if (headEnd != std::string::npos) {
                request = {received.substr(0, headEnd + 2), received.substr(headEnd + 4)};
                requests_.push_back(request);
            }
            handler = handler_;
            if (!delayWhich_ || delayWhich_(request))
                delay = delay_;
            if (!handler && !replies_.empty()) {
                reply = replies_.front();
                if (replies_.size() > 1)
                    replies_.pop_front();
                else
                    lastReplyUsed_ = true;
            }
        }
        if (handler)
            reply = handler(request);
        if (delay.count() > 0)
            std::this_thread::sleep_for(delay);
        if (!cuts.empty()) {
            const int noDelay = 1;
            ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        }
        cuts.push_back(reply.size());
        std::size_t sent = 0;
        for (std::size_t cut : cuts) {
            cut = std::min(cut, reply.size());
            if (cut <= sent)
                continue;
            if (sent > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!SendAll(connection, std::string_view(reply).substr(sent, cut - sent)))
                break;
            sent = cut;
        }
    }

    static bool SendAll(int connection, std::string_view bytes)
    {
        for (std::size_t sent = 0; sent < bytes.size();) {
            const ssize_t n = ::send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    static std::size_t ContentLength(const std::string& head)
    {
        std::string lower = head;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto at = lower.find("\r\ncontent-length:");
        return at == std::string::npos ? 0 : std::stoul(head.substr(at + 17));
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_ {false};
    std::atomic<bool> hangUp_ {false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::deque<std::string> replies_;
    std::function<std::string(const CapturedRequest&)> handler_;
    std::chrono::milliseconds delay_ {0};
    std::function<bool(const CapturedRequest&)> delayWhich_;
    bool lastReplyUsed_ = false;
    std::vector<std::size_t> cuts_;
    std::vector<CapturedRequest> requests_;
};
