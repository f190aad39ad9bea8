#pragma once
// A TCP server on 127.0.0.1 (a port the system picks) for the Windows tests:
// it takes one connection at a time, reads the request up to its blank line,
// sends the reply it was given and closes. Its own socket calls, so that a
// fault of the code under test cannot hide in the fixture.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/SocketHandle.h"
#include "base/SocketsLibrary.h"

class LoopbackServer {
public:
    LoopbackServer()
    {
        if (StartSocketsForProcess() != 0)
            throw std::runtime_error("cannot start Windows Sockets");
        listener_ = SocketHandle(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof address;
        if (!listener_ || ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_.get(), 8) != 0 ||
            ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on loopback");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~LoopbackServer()
    {
        // A connection of our own wakes the accept, which then sees the stop.
        stopping_ = true;
        SocketHandle wake(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<u_short>(port_));
        ::connect(wake.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
        thread_.join();
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

    void Respond(std::string reply)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        reply_ = std::move(reply);
    }
    // The last request's head, through its blank line.
    std::string LastRequest()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return request_;
    }

private:
    void Serve()
    {
        while (!stopping_) {
            SocketHandle peer(::accept(listener_.get(), nullptr, nullptr));
            if (!peer || stopping_)
                return;
            std::string head;
            char piece[512];
            while (head.find("\r\n\r\n") == std::string::npos) {
                const int got = ::recv(peer.get(), piece, sizeof piece, 0);
                if (got <= 0)
                    break;
                head.append(piece, static_cast<std::size_t>(got));
            }
            std::string reply;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                request_ = head;
                reply = reply_;
            }
            for (std::size_t sent = 0; sent < reply.size();) {
                const int n = ::send(peer.get(), reply.data() + sent, static_cast<int>(reply.size() - sent), 0);
                if (n <= 0)
                    break;
                sent += static_cast<std::size_t>(n);
            }
            ::shutdown(peer.get(), SD_SEND);
        }
    }

    SocketHandle listener_;
    int port_ = 0;
    std::atomic<bool> stopping_ {false};
    std::mutex mutex_;
    std::string reply_;
    std::string request_;
    std::thread thread_;
};

// A loopback port with nobody listening: taken from the system, then freed.
inline int RefusedLoopbackPort()
{
    StartSocketsForProcess();
    SocketHandle probe(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (!probe || ::bind(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot bind on loopback");
    return ntohs(address.sin_port);
}
