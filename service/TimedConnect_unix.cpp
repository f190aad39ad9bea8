#include "service/TimedConnect.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "base/FileDescriptor.h"
#include "base/PollUntil.h"

namespace {

struct AddressList {
    addrinfo* list = nullptr;
    ~AddressList()
    {
        if (list)
            ::freeaddrinfo(list);
    }
};

}  // namespace

TimedConnectResult TimedConnect(const char* host, int port, std::chrono::steady_clock::time_point deadline)
{
    TimedConnectResult result;
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    AddressList addresses;
    const std::string service = std::to_string(port);
    const int found = ::getaddrinfo(host, service.c_str(), &hints, &addresses.list);
    if (found != 0) {
        result.Error = std::string("cannot resolve the host name: ") + ::gai_strerror(found);
        return result;
    }
    for (const addrinfo* a = addresses.list; a; a = a->ai_next) {
        FileDescriptor s(::socket(a->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
        if (!s) {
            result.Error = std::string("cannot create a socket: ") + std::strerror(errno);
            continue;
        }
        // The request goes out in one piece; a second piece must not wait
        // for the acknowledgement of the first.
        const int on = 1;
        ::setsockopt(s.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        int error = 0;
        if (::connect(s.get(), a->ai_addr, a->ai_addrlen) != 0) {
            error = errno;
            if (error == EINPROGRESS || error == EINTR) {
                const int ready = PollUntil(s.get(), POLLOUT, deadline);
                if (ready == 0) {
                    result.TimedOut = true;
                    result.Error = "connect timed out";
                    return result;  // the limit is spent for every address
                }
                error = 0;
                // Only a failed connect needs the question of why.
                if (ready < 0 || (ready & (POLLERR | POLLHUP))) {
                    socklen_t length = sizeof error;
                    if (::getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error == 0)
                        error = ECONNREFUSED;
                }
            }
        }
        if (error == 0) {
            result.Socket = s.release();
            result.Error.clear();
            return result;
        }
        result.Error = std::string("connect failed: ") + std::strerror(error);
    }
    return result;
}
