/*
 * Everything runs on one server thread, which handles connections one after another. The
 * constructor starts that thread on Serve. Answer and LastRequest share answer_ and lastRequest_
 * with it under mutex_. Serve copies the answer for each connection, so a new Answer applies from
 * the next request read in full. Until Answer is called, each reply is empty and the connection is
 * simply closed.
 */
#pragma once
// A loopback HTTP responder for the call benchmarks: each connection's
// request is read whole (head and Content-Length body), the canned answer is
// written and the connection closed. The same server thread serves our
// client and the floor, so both pay the same server side.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/support/LoopbackListener.h"

class CannedResponder {
public:
    CannedResponder()
    {
        const LoopbackListener listener = ListenOnLoopback(64);
        listener_ = listener.fd;
        address_ = listener.address;
        thread_ = std::thread([this] { Serve(); });
    }

    ~CannedResponder()
    {
        // stop_ must be set before the shutdown: the failing accept then loops back to a test that
        // ends Serve, and join returns.
        stop_ = true;
        ::shutdown(listener_, SHUT_RDWR);  // wakes the blocked accept
        thread_.join();
        ::close(listener_);
    }

    CannedResponder(const CannedResponder&) = delete;
    CannedResponder& operator=(const CannedResponder&) = delete;

    const sockaddr_in& Address() const { return address_; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(ntohs(address_.sin_port)); }

    // The raw HTTP answer for the next connections.
    void Answer(std::string raw)
    {
        std::lock_guard lock(mutex_);
        answer_ = std::move(raw);
    }

    // The last request received, as its bytes.
    std::string LastRequest() const
    {
        std::lock_guard lock(mutex_);
        return lastRequest_;
    }

    static std::string Http(const std::string& body)
    {
        return "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }

private:
    void Serve()
    {
        std::string request;
        std::string answer;
        while (!stop_) {
            // A failed accept retries and does not exit, so the loop ends only through stop_.
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            request.clear();
            if (ReadRequest(connection, request)) {
                {
                    std::lock_guard lock(mutex_);
                    lastRequest_ = request;
                    answer = answer_;
                }
                for (std::size_t sent = 0; sent < answer.size();) {
                    // MSG_NOSIGNAL keeps a client that has already closed from raising SIGPIPE in
                    // the benchmark process. The loop resumes after partial sends.
                    const ssize_t n = ::send(connection, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                    if (n <= 0)
                        break;
                    sent += static_cast<std::size_t>(n);
                }
            }
            ::close(connection);
        }
    }

    static bool ReadRequest(int connection, std::string& request)
    {
        char buffer[16384];
        std::size_t wanted = std::string::npos;
        // wanted stays npos until the blank line ending the head arrives. Then it is head plus
        // separator plus body: a separator at index 96 with Content-Length 20 gives 96+4+20 = 120
        // bytes. If the peer closes early, the result is false and nothing is answered.
        while (wanted == std::string::npos || request.size() < wanted) {
            const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0)
                return false;
            request.append(buffer, static_cast<std::size_t>(got));
            if (wanted == std::string::npos) {
                const auto headEnd = request.find("\r\n\r\n");
                if (headEnd != std::string::npos)
                    wanted = headEnd + 4 + ContentLength(request.substr(0, headEnd));
            }
        }
        return true;
    }

    static std::size_t ContentLength(std::string head)
    {
        for (char& c : head)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The leading CRLF stops the request line from matching. 17 is the length of the searched
        // text, and strtoul skips the spaces after the colon. A head with no length counts as a
        // body of 0.
        const auto at = head.find("\r\ncontent-length:");
        return at == std::string::npos ? 0 : std::strtoul(head.c_str() + at + 17, nullptr, 10);
    }

    int listener_ = -1;
    sockaddr_in address_ {};
    std::atomic<bool> stop_ {false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::string answer_;
    std::string lastRequest_;
};
