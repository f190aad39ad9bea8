/*
 * Drives the authority simulator over plain HTTP/1.0 on loopback. The constructor takes the port
 * from the base URL, and each call of Exchange opens a new connection, sends a bodiless request,
 * reads until the simulator closes, insists on status 200 and returns the body. State parses the
 * state page into key=value pairs, Count reads one counter from it, and CaPem and Reset are single
 * exchanges. Every failure is thrown as std::runtime_error, so the test stops with the simulator's
 * status line.
 */
#include "tests/windows/SimControl.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "base/SocketHandle.h"
#include "base/SocketsLibrary.h"

SimControl::SimControl(const std::string& baseUrl)
{
    const std::string prefix = "http://127.0.0.1:";
    if (baseUrl.rfind(prefix, 0) != 0)
        throw std::runtime_error("the simulator's address is not http://127.0.0.1:<port>: " + baseUrl);
    port_ = std::atoi(baseUrl.c_str() + prefix.size());
    if (port_ <= 0 || port_ > 65535)
        throw std::runtime_error("no port in the simulator's address " + baseUrl);
}

std::string SimControl::Exchange(const std::string& method, const std::string& path) const
{
    if (StartSocketsForProcess() != 0)
        throw std::runtime_error("cannot start Windows Sockets");
    SocketHandle socket(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(port_));
    if (!socket || ::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot reach the simulator on port " + std::to_string(port_));
    // A bound on every receive: a simulator that stops answering fails the test.
    const DWORD timeout = 10000;
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    // HTTP/1.0 without keep-alive: the simulator closes after its reply, and that close is what
    // ends the read loop.
    const std::string request = method + " " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n";
    if (::send(socket.get(), request.data(), static_cast<int>(request.size()), 0) != static_cast<int>(request.size()))
        throw std::runtime_error("cannot send to the simulator");
    std::string reply;
    char buffer[4096];
    for (;;) {
        const int n = ::recv(socket.get(), buffer, sizeof buffer, 0);
        // A negative result is an error, including the 10-second receive timeout set above.
        if (n < 0)
            throw std::runtime_error("the simulator's answer to " + path + " did not come");
        if (n == 0)
            break;
        reply.append(buffer, n);
    }
    const auto end = reply.find("\r\n\r\n");
    // Offset 8 is just past "HTTP/1.x", so "HTTP/1.1 200 OK" passes. Any other status is thrown
    // with the reply's first line.
    if (reply.rfind("HTTP/1.", 0) != 0 || reply.compare(8, 5, " 200 ") != 0 || end == std::string::npos)
        throw std::runtime_error("the simulator answered " + path + " with: " + reply.substr(0, reply.find('\r')));
    return reply.substr(end + 4);
}

std::map<std::string, std::string> SimControl::State() const
{
    std::map<std::string, std::string> values;
    std::istringstream lines(Exchange("GET", "/_sim/state.txt"));
    // Lines without '=' are skipped. The value keeps any further '=' characters, and a repeated
    // key keeps its last value.
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

int SimControl::Count(const std::string& applicationId, const std::string& what) const
{
    const auto values = State();
    const auto found = values.find("app." + applicationId + "." + what);
    // Keys have the form "app.<applicationId>.<what>". A counter the simulator does not report
    // reads as 0.
    return found == values.end() ? 0 : std::atoi(found->second.c_str());
}

std::string SimControl::CaPem() const
{
    return Exchange("GET", "/_sim/ca.pem");
}

void SimControl::Reset() const
{
    Exchange("POST", "/_sim/reset");
}
