// The simulator under load, over real sockets: 50 clients at once send 200
// requests each (logins with valid secure codes, DN details, downloads,
// confirmations, rejections, the version file, the control interface), while
// some of them reset the simulator and change its faults in between. Every
// answer must be whole and well-formed: a SOAP envelope whose content matches
// the request (the DN details of the application asked for, a certificate
// that parses), a SOAP fault, or exactly the spoiled answer a fault asks for;
// the control interface answers as documented. The simulator must end cleanly
// with nothing on its standard error but its call log (a sanitizer build
// reports there).
#include "tests/sim/SimCsr.h"
#include "tests/sim/SimLog.h"
#include "tests/sim/SimRequests.h"
#include "tests/support/SimServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace simtest;

namespace {

// Fifty clients of two hundred requests make 10000 answers, the count the test expects.
constexpr int Clients = 50;
constexpr int RequestsPerClient = 200;
// Clients 0, 10, 20, 30 and 40 are controllers; each spends 50 of its 200 steps on control calls.
constexpr int ControllerEvery = 10;  // every tenth client spends a quarter of its requests on
                                     // resets and fault changes

const std::string VersionPath = std::string("/Quillet/Latest/") + QUILLET_VERSION_FILE_NAME + ".txt";
const std::string VersionFile = std::string("AcceptedVersions=3.0.9 ") + QUILLET_PROGRAM_VERSION;
// Exact bodies of the garbage and http500 fault modes and of the version path's 404, which
// SpoiledKind and CheckVersion compare byte for byte.
const std::string GarbageBody = "this is not XML <<<\x01";
const std::string Http500Body = "<html><body><h1>500 Internal Server Error</h1></body></html>";
const std::string NotFoundBody = "<html><body><h1>404 Not Found</h1></body></html>";
const char* const SoapNs = "http://schemas.xmlsoap.org/soap/envelope/";

// An application the simulator knows: the ID and challenge code for a login, the common name its
// DN details and certificate must carry, and whether its download is a PKCS#12 rather than a
// certificate for a request.
struct Application {
    const char* Id;
    const char* Challenge;
    const char* CommonName;
    bool Encryption;
};
const Application Applications[] = {
    {"1234567", "sign1234", "Asha Rao", false},     {"4567890", "unit4567", "Vikram Shah", false},
    {"5678901", "aadh5678", "Kavya Nair", false},   {"98765", "pan98765", "Arjun Mehta", false},
    {"3456789", "done3456", "Meera Iyer", false},   {"2345678", "encr2345", "Ravi Kumar", true},
};
const char* const FaultOps[] = {"ValidateLogin", "FetchDNDetails", "DownloadCertificate",
                                "DownloadConfirmation", "SubscriberReject", "Version"};
// clear removes a fault; slow and status get an extra parameter in Control.
const char* const FaultModes[] = {"failure", "status", "fault", "garbage", "drop", "http500", "slow", "clear"};

// What one client saw: answers by kind, and what was wrong.
struct Tally {
    std::map<std::string, int> Kinds;
    std::vector<std::string> Faults;
    int Answers = 0;

    // Counts every answer; a well-formed one counts under its kind, a bad one under Faults. Only
    // the first ten get a description and later ones add an empty string, so Faults.size() still
    // counts every bad answer while the report stays short.
    void Add(const std::string& kind, const std::string& problem, const std::string& request, const SimHttpReply& r)
    {
        ++Answers;
        if (problem.empty()) {
            ++Kinds[kind];
            return;
        }
        if (Faults.size() < 10)
            Faults.push_back(request + ": " + problem + " [HTTP " + std::to_string(r.status) + "] " +
                             r.headers.substr(0, 200) + " | " + r.body.substr(0, 300));
        else
            Faults.push_back("");
    }
};

// Empty for a missing node, so checks on absent elements fail by comparison rather than by error.
std::string Text(pugi::xml_node n)
{
    return n.text().get();
}

// The certificate of a download reply: Base64 DER whose subject names cn.
std::string CheckCertificate(const std::string& base64, const std::string& cn)
{
    // Returns an empty string when the DER parses and its subject's common name equals cn,
    // otherwise what was wrong.
    const std::string der = Unbase64(base64);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    Cert cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    if (!cert)
        return "the certificate does not parse";
    // Zeroed so that a certificate without a common name compares as empty and fails.
    char name[128] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(cert.get()), NID_commonName, name, sizeof name);
    return cn == name ? "" : std::string("the certificate names ") + name;
}

// Only parses the PKCS#12; opening it needs the password, which the download tests check.
std::string CheckPkcs12(const std::string& base64)
{
    const std::string der = Unbase64(base64);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    P12 p12(d2i_PKCS12(nullptr, &p, static_cast<long>(der.size())));
    return p12 ? "" : "the PKCS#12 does not parse";
}

// A spoiled answer exactly as a fault mode makes it, or nothing.
std::string SpoiledKind(const SimHttpReply& r)
{
    // Spoiled answers are recognised before any parsing, since none of them is a valid envelope.
    if (r.status == 200 && r.body == GarbageBody)
        return "garbage";
    if (r.status == 500 && r.body == Http500Body)
        return "http500";
    // drop: the headers promise 1024 bytes but the connection closed early, so fewer arrived.
    if (r.status == 200 && r.headers.find("Content-Length: 1024") != std::string::npos && r.body.size() < 1024)
        return "drop";
    return {};
}

// An answer of the service endpoint to operation op for application app.
std::string CheckSoap(const std::string& op, const Application& app, const SimHttpReply& r, std::string& kind)
{
    // Sets kind to what the answer is and returns an empty string when it is well-formed,
    // otherwise the problem; a spoiled answer needs no further checks.
    kind = SpoiledKind(r);
    if (!kind.empty())
        return {};
    pugi::xml_document doc;
    if (!doc.load_buffer(r.body.data(), r.body.size()))
        return "not XML";
    const pugi::xml_node env = doc.child("s:Envelope");
    if (std::string(env.attribute("xmlns:s").value()) != SoapNs)
        return "not a SOAP envelope";
    const pugi::xml_node body = env.child("s:Body");
    // Any 500 that is not spoiled must be a SOAP fault with both a faultcode and a faultstring.
    if (r.status == 500) {
        const pugi::xml_node fault = body.child("s:Fault");
        kind = "fault";
        return fault && !Text(fault.child("faultcode")).empty() && !Text(fault.child("faultstring")).empty()
            ? ""
            : "HTTP 500 without a SOAP fault";
    }
    if (r.status != 200)
        return "unexpected HTTP status";
    const pugi::xml_node result = body.child((op + "Response").c_str()).child((op + "Result").c_str());
    const std::string status = Text(result.child("a:ReturnStatus"));
    kind = status;
    if (status == "Failure")
        return Text(result.child("a:ErrorMessage")).empty() ? "a failure without a message" : "";
    // Pending comes only from the status fault mode, which Control sets with status=Pending.
    if (status == "Pending")
        return {};  // the status fault mode's text
    // kind keeps whatever status text was found, possibly empty.
    if (status != "Success")
        return "no ReturnStatus";
    const pugi::xml_node value = result.child("a:WebServiceReturnValue");
    // The DN details must be those of the application asked for; with fifty clients at once, this
    // catches an answer meant for another request.
    if (op == "FetchDNDetails") {
        if (Text(value.child("a:ApplicationID")) != app.Id || Text(value.child("a:CommonName")) != app.CommonName)
            return "DN details of another application, or garbled";
    } else if (op == "DownloadCertificate") {
        // The other operations need only Success.
        return app.Encryption ? CheckPkcs12(Text(value)) : CheckCertificate(Text(value), app.CommonName);
    }
    return {};
}

// Same contract as CheckSoap: kind names the answer, the return names a problem; besides the file
// itself, its 404 page and a SOAP fault are accepted.
std::string CheckVersion(const SimHttpReply& r, std::string& kind)
{
    kind = SpoiledKind(r);
    if (!kind.empty())
        return {};
    if (r.status == 200 && r.body == VersionFile)
        kind = "version";
    else if (r.status == 404 && r.body == NotFoundBody)
        kind = "version 404";
    else if (r.status == 500 && r.body.find("<s:Fault>") != std::string::npos)
        kind = "version fault";
    else
        return "not the version file nor a spoiled answer";
    return {};
}

std::string CheckStateText(const SimHttpReply& r)
{
    // The state text must hold the unknownRefusals key, and every line must be key=value with a
    // non-empty key; an empty line fails on the find before front is reached.
    if (r.status != 200 || r.body.find("unknownRefusals=") == std::string::npos)
        return "no state";
    std::istringstream lines(r.body);
    std::string line;
    while (std::getline(lines, line))
        if (line.find('=') == std::string::npos || line.front() == '=')
            return "a state line that is not key=value: " + line;
    return {};
}

class Client {
public:
    // The seed depends only on index, so each client draws its own sequence, the same on every
    // run. requests is the test's map and must outlive the client.
    Client(const SimServer& sim, int index, const std::map<std::string, std::string>& requests)
        : sim_(sim), index_(index), random_(static_cast<unsigned>(index) * 7919u + 1u), requests_(requests)
    {
    }

    // Every step adds exactly one answer to tally, which the test's total of 10000 relies on.
    void Run()
    {
        for (int i = 0; i < RequestsPerClient; ++i) {
            if (index_ % ControllerEvery == 0 && i % 4 == 3)
                Control();
            else
                Call(i);
        }
    }

    Tally tally;

private:
    // Uniform in 0 to n-1.
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    // Half the control steps reset the simulator; the rest set a fault on a random operation for
    // one to three calls.
    void Control()
    {
        if (Pick(2) == 0) {
            const SimHttpReply r = sim_.post("/_sim/reset", "");
            tally.Add("reset", r.status == 200 && r.body == "reset\n" ? "" : "reset refused", "reset", r);
            return;
        }
        const std::string op = FaultOps[Pick(std::size(FaultOps))];
        const std::string mode = FaultModes[Pick(std::size(FaultModes))];
        std::string path = "/_sim/fail?op=" + op + "&mode=" + mode + "&count=" + std::to_string(1 + Pick(3));
        // slow waits 0 to 19 ms; status makes the answer say Pending.
        if (mode == "slow")
            path += "&ms=" + std::to_string(Pick(20));
        else if (mode == "status")
            path += "&status=Pending";
        const SimHttpReply r = sim_.post(path, "");
        // clear answers with cleared, every other mode with ok.
        const bool ok = r.status == 200 && r.body == (mode == "clear" ? "cleared\n" : "ok\n");
        tally.Add("fault set", ok ? "" : "fault refused", path, r);
    }

    void Call(int step)
    {
        const Application& app = Applications[Pick(std::size(Applications))];
        const std::string id = app.Id;
        const std::string code = SecureCode(id);
        // Out of 100: 30 logins, 25 DN details, 12 downloads, 5 confirmations, 3 rejections, 8
        // version files, 7 state reads and 10 unreadable requests.
        const int dice = Pick(100);
        std::string op;
        std::string envelope;
        if (dice < 30) {
            op = "ValidateLogin";
            envelope = ValidateLogin(id, app.Challenge, code);
        } else if (dice < 55) {
            op = "FetchDNDetails";
            envelope = FetchDNDetails(id, code);
        } else if (dice < 67) {
            // Only client 1, and only at steps 0, 50, 100 and 150, downloads for the encryption
            // application; at any other step that pick becomes a DN details request.
            op = "DownloadCertificate";
            // Each encryption download makes an RSA key: a few are enough.
            if (app.Encryption && (index_ != 1 || step % 50 != 0))
                envelope = FetchDNDetails(id, code), op = "FetchDNDetails";
            else
                envelope = DownloadCertificate(id, code, app.Encryption ? "" : requests_.at(id),
                                               app.Encryption ? "secret12" : "");
        } else if (dice < 72) {
            op = "DownloadConfirmation";
            envelope = DownloadConfirmation(id, SecureCode(id, "9731864"));
        } else if (dice < 75) {
            op = "SubscriberReject";
            envelope = SubscriberReject(id, code, "Wrong State");
        } else if (dice < 83) {
            std::string kind;
            const SimHttpReply r = sim_.get(VersionPath);
            const std::string problem = CheckVersion(r, kind);
            tally.Add(kind, problem, "version file", r);
            return;
        } else if (dice < 90) {
            State();
            return;
        } else {
            // Not an envelope: a SOAP fault from the client side.
            const SimHttpReply r = sim_.soap("ValidateLogin", "<unfinished");
            std::string kind;
            const std::string problem = CheckSoap("ValidateLogin", app, r, kind);
            tally.Add("unreadable request", problem.empty() && kind != "fault" ? "not a fault" : problem,
                      "unreadable request", r);
            return;
        }
        std::string kind;
        const SimHttpReply r = sim_.soap(op, envelope);
        const std::string problem = CheckSoap(op, app, r, kind);
        // kind joins the operation and the answer, as in FetchDNDetails Success or FetchDNDetails
        // drop, which seen later matches by suffix.
        tally.Add(op + " " + kind, problem, op + " " + id, r);
    }

    // One of three control-interface reads, picked at random.
    void State()
    {
        switch (Pick(3)) {
        case 0: {
            const SimHttpReply r = sim_.get("/_sim/state.txt");
            tally.Add("state.txt", CheckStateText(r), "state.txt", r);
            break;
        }
        case 1: {
            const SimHttpReply r = sim_.get("/_sim/state");
            // size > 3 keeps compare from throwing on a body shorter than the suffix.
            const bool ok = r.status == 200 && r.body.rfind("{\"calls\":{", 0) == 0 && r.body.size() > 3 &&
                            r.body.compare(r.body.size() - 3, 3, "}}\n") == 0;
            tally.Add("state", ok ? "" : "not the state JSON", "state", r);
            break;
        }
        default: {
            const SimHttpReply r = sim_.get("/_sim/ca.pem");
            const bool ok = r.status == 200 && r.body.rfind("-----BEGIN CERTIFICATE-----\n", 0) == 0;
            tally.Add("ca.pem", ok ? "" : "not the CA certificate", "ca.pem", r);
        }
        }
    }

    // sim_ and requests_ are references; the test's server and map outlive every client.
    const SimServer& sim_;
    int index_;
    std::mt19937 random_;
    const std::map<std::string, std::string>& requests_;
};

TEST(SimLoad, ParallelClientsWithResetsAndFaultsGetWellFormedAnswers)
{
    TempDir dir("simload");
    const std::string logPath = (dir.path() / "authority.log").string();
    SimServer sim({}, logPath);

    // One key; a request with each signing application's common name.
    Pkey key(EVP_RSA_gen(2048));
    // One key serves every signing request; the encryption application needs no request, since its
    // download makes the key on the server.
    ASSERT_TRUE(key);
    std::map<std::string, std::string> requests;
    for (const Application& app : Applications)
        if (!app.Encryption)
            requests[app.Id] = Base64(RequestDer(key.get(), app.CommonName), true);

    const auto start = std::chrono::steady_clock::now();
    std::vector<Client> clients;
    // Each thread takes its Client by address, so the vector must not reallocate; reserving first,
    // and starting threads only once all clients exist, keeps those addresses fixed.
    clients.reserve(Clients);
    for (int i = 0; i < Clients; ++i)
        clients.emplace_back(sim, i, requests);
    std::vector<std::thread> threads;
    for (Client& c : clients)
        threads.emplace_back([&c] { c.Run(); });
    for (std::thread& t : threads)
        t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    Tally all;
    for (const Client& c : clients) {
        all.Answers += c.tally.Answers;
        for (const auto& [kind, n] : c.tally.Kinds)
            all.Kinds[kind] += n;
        // The empty placeholders are copied too, so all.Faults.size() counts every bad answer
        // across clients.
        all.Faults.insert(all.Faults.end(), c.tally.Faults.begin(), c.tally.Faults.end());
    }
    std::printf("%d answers in %.1f s (%.0f/s):\n", all.Answers, seconds, all.Answers / seconds);
    for (const auto& [kind, n] : all.Kinds)
        std::printf("  %-40s %6d\n", kind.c_str(), n);
    EXPECT_EQ(all.Answers, Clients * RequestsPerClient);
    std::string faults;
    for (const std::string& f : all.Faults)
        if (!f.empty())
            faults += "\n  " + f;
    EXPECT_TRUE(all.Faults.empty()) << all.Faults.size() << " answers not well-formed; some:" << faults;
    // Every kind of answer was exercised, spoiled ones included (of any
    // operation: "FetchDNDetails drop", "drop" for the version file).
    const auto seen = [&all](const std::string& kind) {
        // Sums the kinds equal to kind or ending in a space and kind: for drop, FetchDNDetails
        // drop matches because the five characters from index 14 are a space and drop, while
        // version 404 does not match version.
        int n = 0;
        for (const auto& [k, count] : all.Kinds)
            if (k == kind || (k.size() > kind.size() && k.compare(k.size() - kind.size() - 1, std::string::npos, " " + kind) == 0))
                n += count;
        return n;
    };
    // Each listed kind must have come up at least once, so the random mix did exercise every main
    // answer and the spoiled ones.
    for (const char* kind : {"ValidateLogin Success", "FetchDNDetails Success", "DownloadCertificate Success",
                             "DownloadConfirmation Success", "reset", "fault set", "Failure", "Pending", "fault",
                             "garbage", "drop", "http500", "state.txt", "version"})
        EXPECT_GT(seen(kind), 0) << kind;

    // Still serving, and a reset starts afresh.
    const std::string id = SimDemo::Signing.Id;
    // After the load a reset clears the counters, so the one login afterwards must be counted
    // exactly once.
    EXPECT_EQ(sim.post("/_sim/reset", "").status, 200) << "the simulator no longer answers";
    const SimHttpReply login = sim.soap("ValidateLogin", ValidateLogin(id, SimDemo::Signing.ChallengeCode, SecureCode(id)));
    EXPECT_NE(login.body.find("<a:ReturnStatus>Success</a:ReturnStatus>"), std::string::npos) << login.body;
    EXPECT_NE(sim.get("/_sim/state.txt").body.find("app." + id + ".logins=1\n"), std::string::npos);

    // A clean end, and nothing on standard error but the call log.
    const int status = sim.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    std::ifstream log(logPath);
    // The call log must not be empty, and ForeignLogLines finds anything else written there, such
    // as sanitizer reports.
    EXPECT_TRUE(log.peek() != std::ifstream::traits_type::eof()) << "no call log";
    const std::string foreign = ForeignLogLines(logPath);
    EXPECT_TRUE(foreign.empty()) << "the simulator wrote more than its call log:\n" << foreign;
}

}  // namespace
