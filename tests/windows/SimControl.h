#pragma once
// The authority simulator's control interface, for Windows tests that talk
// to the Linux simulator over loopback (its base URL in QUILLET_SIM_URL):
// its record of events, its test CA and a reset, over plain HTTP/1.0 with
// sockets of its own (a fault of the code under test cannot hide here).
// Every failure throws std::runtime_error.
#include <map>
#include <string>

class SimControl {
public:
    // baseUrl: "http://127.0.0.1:<port>".
    explicit SimControl(const std::string& baseUrl);

    // GET /_sim/state.txt as key -> value ("app.1234567.downloads" -> "1").
    std::map<std::string, std::string> State() const;
    // The number under "app.<id>.<what>", 0 when absent.
    int Count(const std::string& applicationId, const std::string& what) const;
    // GET /_sim/ca.pem.
    std::string CaPem() const;
    // POST /_sim/reset: records, counters and faults back to the start.
    void Reset() const;

private:
    // The body of a 200 answer to method and path.
    std::string Exchange(const std::string& method, const std::string& path) const;

    int port_ = 0;
};
