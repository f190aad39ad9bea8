#pragma once
// The simulator's HTTP face, on 127.0.0.1 only: the service endpoint, the
// version file, the update download and the /_sim control interface.
#include "sim/Authority.h"
#include "sim/FaultPlan.h"
#include "sim/ReplyStyle.h"

#include <memory>
#include <string>

namespace httplib { struct Request; struct Response; }

namespace sim {

class HttpServer;

class AuthorityServer {
public:
    // acceptedVersions: the space-separated list the version file offers.
    AuthorityServer(Authority& authority, std::string acceptedVersions, ReplyStyle style = {});
    ~AuthorityServer();

    // Binds 127.0.0.1:port (0 = any free port). Returns the port, or -1.
    int Bind(int port);
    // Serves until Stop(); false when serving could not start.
    bool Run();
    void Stop();

private:
    void Routes();
    void Service(const httplib::Request& req, const std::string& body, httplib::Response& res);
    void VersionFile(const httplib::Request& req, httplib::Response& res);
    void SetFault(const httplib::Request& req, httplib::Response& res);
    // Applies a fault to a reply; true when the reply is complete.
    bool Spoil(const std::string& operation, httplib::Response& res);

    Authority& authority_;
    std::string acceptedVersions_;
    ReplyStyle style_;
    FaultPlan faults_;
    std::unique_ptr<HttpServer> server_;
};

}  // namespace sim
