#include "sim/AuthorityServer.h"

#include "sim/ContractNames.h"
#include "sim/HttpServer.h"
#include "sim/RequestGate.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace sim {

namespace {

const char* const XmlType = "text/xml; charset=utf-8";
const std::string VersionPath = std::string("/Quillet/Latest/") + QUILLET_VERSION_FILE_NAME + ".txt";
const std::string VersionOperation = "Version";

// One line per service call on stderr, for whoever watches the demo. Secrets
// (challenge codes, secure codes, passwords) are never printed.
void LogCall(const SoapRequest& request, const ServiceReturn& result)
{
    std::string id = request.Value("strUserID").value_or(request.Value("ApplicationID").value_or("-"));
    std::string line = request.Operation + " " + id + " -> " + result.ReturnStatus;
    if (result.ErrorMessage)
        line += ": " + *result.ErrorMessage;
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    std::fprintf(stderr, "quillet-authority: %s\n", line.c_str());
}

void SendFault(httplib::Response& res, const std::string& code, const std::string& reason,
               const std::string& codeNamespace = "")
{
    res.status = 500;
    res.set_content(WriteFault(code, reason, codeNamespace), XmlType);
}

bool IsLoopback(const std::string& addr)
{
    return addr.rfind("127.", 0) == 0 || addr == "::1" || addr == "::ffff:127.0.0.1";
}

bool IsKnownOperation(const std::string& op)
{
    return std::find(Operations.begin(), Operations.end(), op) != Operations.end();
}

// An error answer; the connection ends with it (one request per connection),
// so what is left of the request on the wire is never read.
void Refuse(httplib::Response& res, const Refusal& refusal)
{
    res.status = refusal.HttpStatus;
    res.set_content(refusal.Reason + "\n", "text/plain");
}

// Every POST route reads its body through the bounded reader; handler gets
// the body once it is whole.
template <typename Handler>
httplib::Server::HandlerWithContentReader WithBody(Handler handler)
{
    return [handler](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        const RequestBody body = ReadBody(reader);
        if (body.Refused)
            Refuse(res, *body.Refused);
        else
            handler(req, body.Text, res);
    };
}

}  // namespace

AuthorityServer::AuthorityServer(Authority& authority, std::string acceptedVersions, ReplyStyle style)
    : authority_(authority), acceptedVersions_(std::move(acceptedVersions)), style_(std::move(style)),
      server_(std::make_unique<HttpServer>())
{
    Routes();
}

AuthorityServer::~AuthorityServer() = default;

int AuthorityServer::Bind(int port)
{
    return server_->BindLoopback(port);
}

bool AuthorityServer::Run()
{
    return server_->listen_after_bind();
}

void AuthorityServer::Stop()
{
    server_->stop();
}

void AuthorityServer::Routes()
{
    HttpServer& s = *server_;
    // Requests of this service are a few kilobytes; refuse floods. The
    // library's own limit covers only a declared length; the bounded reader
    // of every POST route covers chunked bodies too.
    s.set_payload_max_length(MaxRequestBytes);
    // One request per connection: after a refused body the library would
    // otherwise read the rest of it as the next request. The service's
    // clients open a connection per call anyway.
    s.set_keep_alive_max_count(1);
    s.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        // The socket is bound to loopback; refuse anything else all the same.
        if (!IsLoopback(req.remote_addr)) {
            res.status = 403;
            return httplib::Server::HandlerResponse::Handled;
        }
        if (const auto refusal = RefuseBeforeBody(req)) {
            Refuse(res, *refusal);
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    s.Post(std::string(EndpointPath), WithBody([this](const httplib::Request& req, const std::string& body,
                                                      httplib::Response& res) { Service(req, body, res); }));
    s.Get(VersionPath, [this](const httplib::Request& req, httplib::Response& res) { VersionFile(req, res); });
    s.Get(std::string(UpdatePath), [](const httplib::Request&, httplib::Response& res) {
        res.set_content("Quillet update package (simulated)\n", "application/octet-stream");
    });

    s.Get("/_sim/state", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(authority_.StateJson(), "application/json");
    });
    s.Get("/_sim/state.txt", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(authority_.StateText(), "text/plain; charset=utf-8");
    });
    s.Get("/_sim/ca.pem", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(authority_.Ca().CertificatePem(), "application/x-pem-file");
    });
    s.Post("/_sim/fail", WithBody([this](const httplib::Request& req, const std::string&, httplib::Response& res) {
        SetFault(req, res);
    }));
    s.Post("/_sim/reset", WithBody([this](const httplib::Request&, const std::string&, httplib::Response& res) {
        authority_.Reset();
        faults_.ClearAll();
        res.set_content("reset\n", "text/plain");
    }));
    // Any other POST: without a route of its own the library would read the
    // whole body, whatever its size, before answering 404.
    s.Post(".*", WithBody([](const httplib::Request&, const std::string&, httplib::Response& res) {
        res.status = 404;
    }));
}

void AuthorityServer::SetFault(const httplib::Request& req, httplib::Response& res)
{
    const std::string op = req.get_param_value("op");
    const std::string modeName = req.get_param_value("mode");
    if (!IsKnownOperation(op) && op != VersionOperation) {
        res.status = 400;
        res.set_content("unknown op\n", "text/plain");
        return;
    }
    if (modeName == "clear") {
        faults_.Clear(op);
        res.set_content("cleared\n", "text/plain");
        return;
    }
    const auto mode = ParseFaultMode(modeName);
    if (!mode) {
        res.status = 400;
        res.set_content("unknown mode\n", "text/plain");
        return;
    }
    Fault f;
    f.Mode = *mode;
    try {
        if (req.has_param("count"))
            f.Remaining = std::stoi(req.get_param_value("count"));
        if (req.get_param_value("persist") == "1")
            f.Remaining = -1;
        if (req.has_param("ms"))
            f.DelayMs = std::clamp(std::stoi(req.get_param_value("ms")), 0, 600000);
    } catch (const std::exception&) {
        res.status = 400;
        res.set_content("bad number\n", "text/plain");
        return;
    }
    if (f.Remaining == 0 || f.Remaining < -1) {
        res.status = 400;
        res.set_content("count must be positive\n", "text/plain");
        return;
    }
    f.Status = req.get_param_value("status");
    if (req.has_param("message"))
        f.Message = req.get_param_value("message");
    faults_.Set(op, std::move(f));
    res.set_content("ok\n", "text/plain");
}

bool AuthorityServer::Spoil(const std::string& operation, httplib::Response& res)
{
    const auto fault = faults_.Take(operation);
    if (!fault)
        return false;
    switch (fault->Mode) {
    case FaultMode::Slow:
        std::this_thread::sleep_for(std::chrono::milliseconds(fault->DelayMs));
        return false;  // then answer as usual
    case FaultMode::Fault:
        SendFault(res, "s:Server", fault->Message.value_or("Simulated fault."));
        return true;
    case FaultMode::Garbage:
        res.set_content("this is not XML <<<\x01", XmlType);
        return true;
    case FaultMode::Http500:
        res.status = 500;
        res.set_content("<html><body><h1>500 Internal Server Error</h1></body></html>", "text/html");
        return true;
    case FaultMode::Drop:
        // Headers announce a body that never comes: the connection closes.
        res.set_content_provider(
            1024, XmlType, [](size_t, size_t, httplib::DataSink&) { return false; });
        return true;
    case FaultMode::Failure:
    case FaultMode::Status:
        if (operation == VersionOperation) {
            res.status = 404;
            res.set_content("<html><body><h1>404 Not Found</h1></body></html>", "text/html");
            return true;
        }
        ServiceReturn r;
        r.ReturnStatus = fault->Mode == FaultMode::Failure ? "Failure" : fault->Status;
        r.ErrorMessage = fault->Mode == FaultMode::Failure ? fault->Message.value_or("Simulated failure.")
                                                           : fault->Message;
        res.set_content(WriteReply(operation, r, style_), XmlType);
        return true;
    }
    return false;
}

void AuthorityServer::Service(const httplib::Request& req, const std::string& body, httplib::Response& res)
{
    const ParseResult parsed = ParseSoapRequest(body);
    if (!parsed.Request) {
        SendFault(res, "s:Client", parsed.Error);
        return;
    }
    const SoapRequest& request = *parsed.Request;
    if (!IsKnownOperation(request.Operation)) {
        SendFault(res, "s:Client", "The operation " + request.Operation + " is not offered by this service.");
        return;
    }
    // WCF dispatches on the SOAPAction; an action naming another operation
    // than the body is refused rather than guessed.
    std::string action = req.get_header_value("SOAPAction");
    if (action.size() >= 2 && action.front() == '"' && action.back() == '"')
        action = action.substr(1, action.size() - 2);
    if (!action.empty() && action != std::string(ActionPrefix) + request.Operation) {
        SendFault(res, "a:ActionNotSupported", "The SOAP action does not match the operation of the message.",
                  "http://schemas.microsoft.com/ws/2005/05/addressing/none");
        return;
    }
    if (Spoil(request.Operation, res))
        return;
    try {
        const ServiceReturn result = authority_.Answer(request);
        LogCall(request, result);
        res.set_content(WriteReply(request.Operation, result, style_), XmlType);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quillet-authority: %s failed: %s\n", request.Operation.c_str(), e.what());
        SendFault(res, "s:Server", "The service could not process the request.");
    }
}

void AuthorityServer::VersionFile(const httplib::Request&, httplib::Response& res)
{
    if (Spoil(VersionOperation, res))
        return;
    // The client reads the list after the last '='; versions are separated by
    // single spaces and the last one ends the file.
    res.set_content("AcceptedVersions=" + acceptedVersions_, "text/plain");
}

}  // namespace sim
