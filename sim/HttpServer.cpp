#include "sim/HttpServer.h"

#include "sim/ConnectionQueue.h"
#include "sim/IdleConnections.h"
#include "sim/SocketStream.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace sim {

namespace {

std::chrono::microseconds Timeout(time_t sec, time_t usec)
{
    return std::chrono::seconds(sec) + std::chrono::microseconds(usec);
}

void CloseConnection(int fd)
{
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

}  // namespace

HttpServer::HttpServer()
{
    // The library makes its task queue when it starts listening and shuts it
    // down when it stops; the idle connections are closed first, so that none
    // is handed to a queue that no longer runs anything.
    new_task_queue = [this] {
        queue_ = new ConnectionQueue({}, [this] { idle_->Stop(); });
        idle_ = std::make_unique<IdleConnections>(FirstByteWait, [this](int fd) {
            queue_->enqueue([this, fd] { Serve(fd); });
        });
        return queue_;
    };
}

HttpServer::~HttpServer() = default;

int HttpServer::BindLoopback(int port)
{
    const int bound = port == 0 ? bind_to_any_port("127.0.0.1") : (bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound < 0)
        return -1;
    // The library has listened with its own backlog; listening again on the
    // listening socket sets the backlog anew (Linux).
    if (::listen(svr_sock_, ListenBacklog) != 0) {
        const int saved = errno;
        ::close(svr_sock_.exchange(INVALID_SOCKET));
        errno = saved;
        return -1;
    }
    return bound;
}

bool HttpServer::process_and_close_socket(socket_t sock)
{
    // A client usually sends its request with its connection: most are
    // served at once, the others wait among the idle connections.
    pollfd p{sock, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0)
        Serve(sock);
    else
        idle_->Park(sock);
    return true;
}

void HttpServer::Serve(int fd)
{
    // Nothing more is read once the server stops.
    if (svr_sock_ != INVALID_SOCKET) {
        SocketStream stream(fd, Timeout(read_timeout_sec_, read_timeout_usec_),
                            Timeout(write_timeout_sec_, write_timeout_usec_));
        bool closed = false;
        process_request(stream, true, closed, nullptr);
    }
    CloseConnection(fd);
}

}  // namespace sim
