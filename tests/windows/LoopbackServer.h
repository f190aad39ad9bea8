#pragma once
// TCP on 127.0.0.1 for the Windows tests, with its own socket calls, so that
// a fault of the code under test cannot hide in the fixture: a listener that
// never accepts (its backlog takes the connections), a server that answers,
// and a port nobody listens on.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/SocketHandle.h"
#include "base/SocketsLibrary.h"

inline sockaddr_in LoopbackAddress(int port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(port));
    return address;
}

// A socket bound to 127.0.0.1 at a port the system picks, listening with
// backlog (not listening at all when backlog is 0).
class LoopbackListener {
public:
    explicit LoopbackListener(int backlog)
    {
        if (StartSocketsForProcess() != 0)
            throw std::runtime_error("cannot start Windows Sockets");
        socket_ = SocketHandle(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        sockaddr_in address = LoopbackAddress(0);
        int length = sizeof address;
        if (!socket_ || ::bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            (backlog > 0 && ::listen(socket_.get(), backlog) != 0) ||
            ::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on loopback");
        port_ = ntohs(address.sin_port);
    }

    NativeSocket get() const { return socket_.get(); }
    int port() const { return port_; }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    SocketHandle socket_;
    int port_ = 0;
};

// Takes one connection at a time, reads the request up to its blank line,
// sends the reply it was given and closes.
class LoopbackServer {
public:
    LoopbackServer() : thread_([this] { Serve(); }) {}
    ~LoopbackServer()
    {
        // A connection of our own wakes the accept, which then sees the stop.
        stopping_ = true;
        SocketHandle wake(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        const sockaddr_in address = LoopbackAddress(listener_.port());
        ::connect(wake.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
        thread_.join();
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return listener_.port(); }
    std::string baseUrl() const { return listener_.baseUrl(); }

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

    LoopbackListener listener_ {8};
    std::atomic<bool> stopping_ {false};
    std::mutex mutex_;
    std::string reply_;
    std::string request_;
    std::thread thread_;
};

// A loopback port with nobody listening: taken from the system, then freed.
inline int RefusedLoopbackPort()
{
    return LoopbackListener(0).port();
}
