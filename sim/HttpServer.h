#pragma once
// cpp-httplib's server as the simulator listens with it, on 127.0.0.1 only,
// one request per connection:
// - a listen queue deep enough for many clients connecting at once (the
//   library's own holds 5, and the kernel drops connections past it);
// - a connection that has sent nothing yet waits among the idle ones
//   (IdleConnections) rather than holding a worker, and is closed when it has
//   sent nothing within the first-byte wait;
// - a connection with a request goes to a worker of the ConnectionQueue,
//   which starts more workers while every one is busy (with slow clients or
//   slow answers).
#include <httplib.h>

#include <sys/socket.h>

#include <chrono>
#include <memory>

namespace sim {

class ConnectionQueue;
class IdleConnections;

inline constexpr int ListenBacklog = SOMAXCONN;  // the kernel caps it at net.core.somaxconn
inline constexpr std::chrono::milliseconds FirstByteWait{5000};

class HttpServer : public httplib::Server {
public:
    HttpServer();
    ~HttpServer() override;

    // Binds 127.0.0.1:port (0 = any free port) and listens. Returns the port,
    // or -1 (errno tells why).
    int BindLoopback(int port);

private:
    // The library's hook for each accepted connection, run on a worker.
    bool process_and_close_socket(socket_t sock) override;
    // Reads and answers the connection's one request, then closes it.
    void Serve(int fd);

    ConnectionQueue* queue_ = nullptr;  // owned by the library while it listens
    std::unique_ptr<IdleConnections> idle_;
};

}  // namespace sim
