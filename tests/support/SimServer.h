#pragma once
// Test fixture: runs the authority simulator (quillet-authority) as a child
// process on a free port of 127.0.0.1 and talks to its control interface.
//
//   SimServer sim;                       // throws std::runtime_error if it does not start in 10 s
//   sim.baseUrl()                        // "http://127.0.0.1:<port>"
//   sim.endpointUrl()                    // baseUrl() + "/DownloadCertService/TavrinDWCFService.svc"
//   sim.fail("FetchDNDetails", "fault"); // next FetchDNDetails answers with a SOAP fault
//   sim.state().count("1234567", "refusals")
//
// The simulator checks what a real authority checks: the challenge code, and
// a secure code (20 digits, the last n giving the positions of the n ID
// characters) on every call. FetchDNDetails, DownloadCertificate and
// SubscriberReject need an accepted ValidateLogin of the same application
// with the same secure code first; DownloadConfirmation needs a download and
// a secure code made from the application ID. sim/README.md lists the demo
// applications and the fault modes.
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

#include "tests/support/SimDemo.h"

// The simulator's record of events (GET /_sim/state.txt), e.g.
// "app.1234567.logins", "app.1234567.download.0.subject",
// "app.1234567.rejection.0.remark", "calls.ValidateLogin", "unknownRefusals".
struct SimState {
    std::map<std::string, std::string> values;

    // The value of a key, empty when absent.
    std::string value(const std::string& key) const;
    // A numeric value, 0 when absent.
    int number(const std::string& key) const;
    // number("app.<id>.<what>"): logins, refusals, dnFetches, confirmations,
    // downloads, rejections, downloaded (0/1), rejected (0/1).
    int count(const std::string& applicationId, const std::string& what) const;
};

struct SimHttpReply {
    int status = 0;       // 0 when no HTTP answer came
    std::string headers;  // status line and headers
    std::string body;
};

class SimServer {
public:
    // The simulator is killed when the thread that made the fixture ends, so
    // make it on a thread that outlives it (the test's own). extraArgs are
    // passed on, e.g. {"--accepted-versions", "3.0.9"} or
    // {"--data", path}. stderrFile, when given, takes the simulator's
    // standard error (its call log and any sanitizer report) instead of the
    // test's own.
    explicit SimServer(std::vector<std::string> extraArgs = {}, const std::string& stderrFile = "");
    ~SimServer();
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    // Ends the simulator (SIGTERM, SIGKILL after 3 s) and returns its wait
    // status; -1 when it had already been stopped.
    int stop();

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    std::string baseUrl() const;
    std::string endpointUrl() const;

    SimState state() const;
    std::string stateJson() const;
    std::string caPem() const;

    // Spoils answers of an operation (one of the six, or "Version" for the
    // version file). mode: failure | fault | garbage | drop | http500 | slow |
    // status | clear. extraQuery is appended as it is, e.g. "count=3",
    // "persist=1", "ms=500", "status=Pending&message=Wait". Throws when the
    // simulator refuses the request.
    void fail(const std::string& operation, const std::string& mode, const std::string& extraQuery = "") const;
    // Back to the state at start: records, counters and faults.
    void reset() const;

    // Plain HTTP/1.0 exchanges with the simulator (connection closed after
    // each), for tests that look at the wire.
    SimHttpReply get(const std::string& path) const;
    SimHttpReply post(const std::string& path, const std::string& body,
                      const std::vector<std::string>& headers = {}) const;
    // A SOAP 1.1 POST to the service endpoint with the operation's SOAPAction.
    SimHttpReply soap(const std::string& operation, const std::string& envelope) const;

private:
    SimHttpReply exchange(const std::string& request) const;

    pid_t pid_ = -1;
    int port_ = 0;
};
