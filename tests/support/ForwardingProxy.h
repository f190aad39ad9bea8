#pragma once
// A small HTTP forwarding proxy on 127.0.0.1 for tests: it takes requests
// with an absolute URI in the request line, checks basic proxy authorisation
// when credentials are set (407 otherwise), rewrites the request line to the
// origin form and relays the exchange to the host and port of the URI.
// It listens in the network namespace of the thread that makes it and may
// connect onward from another one, so that it can be the only way out of a
// PrivateNetwork.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ForwardingProxy {
public:
    // Empty user and password: no authorisation asked. upstreamNamespace, an
    // open ns/net descriptor, is where onward connections are made (-1: the
    // namespace of the listener).
    ForwardingProxy(std::string user = {}, std::string password = {}, int upstreamNamespace = -1);
    ~ForwardingProxy();
    ForwardingProxy(const ForwardingProxy&) = delete;
    ForwardingProxy& operator=(const ForwardingProxy&) = delete;

    int port() const { return port_; }

    // Request lines as received (absolute URI form), one per request.
    std::vector<std::string> requestLines() const;
    // Requests refused for missing or wrong credentials.
    int refusedCount() const { return refused_.load(); }

private:
    void AcceptLoop();
    void Serve(int client);

    std::string expectedAuthorization_;
    int upstreamNamespace_ = -1;
    int listener_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    int port_ = 0;
    std::atomic<int> refused_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> requestLines_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};
