#pragma once
// A listening TCP socket on 127.0.0.1 with a port the system picks, for the
// test servers and the benchmarks' responders.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

struct LoopbackListener {
    int fd = -1;
    sockaddr_in address {};  // with the port picked
    int port() const { return ntohs(address.sin_port); }
};

// Throws when the socket cannot listen (and leaves no descriptor open).
inline LoopbackListener ListenOnLoopback(int backlog)
{
    LoopbackListener listener;
    listener.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    listener.address.sin_family = AF_INET;
    listener.address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof listener.address;
    if (listener.fd < 0 ||
        ::bind(listener.fd, reinterpret_cast<sockaddr*>(&listener.address), sizeof listener.address) != 0 ||
        ::listen(listener.fd, backlog) != 0 ||
        ::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&listener.address), &length) != 0) {
        if (listener.fd >= 0)
            ::close(listener.fd);
        throw std::runtime_error("cannot listen on loopback");
    }
    return listener;
}
