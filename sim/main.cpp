// quillet-authority: the authority's certificate-download service, version
// file and update path, simulated on 127.0.0.1 for tests and the demo.
#include "sim/Authority.h"
#include "sim/AuthorityServer.h"
#include "sim/Records.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

namespace {

// Printed to stdout with exit code 0 for --help or -h, and to stderr with exit code 2 for any
// unknown option or an option missing its value.
const char* const Usage =
    "usage: quillet-authority [--port N] [--data FILE] [--accepted-versions \"V1 V2 ...\"]\n"
    "                         [--prefix P] [--certificate-form text|der-bytes|text-bytes]\n"
    "  --port N               TCP port on 127.0.0.1 (default 80; 0 picks a free port)\n"
    "  --data FILE            more applications (format in sim/README.md)\n"
    "  --accepted-versions L  versions listed in the version file (default \"3.0.9 " QUILLET_PROGRAM_VERSION "\")\n"
    "  --prefix P             prefix of the return record's namespace in replies (default a)\n"
    "  --certificate-form F   signing certificate as text (default), der-bytes or text-bytes\n";

// Returns 2, the same exit code as a usage error, so each caller can write `return Fail(...)` in
// one step.
int Fail(const std::string& message)
{
    std::cerr << "quillet-authority: " << message << "\n";
    return 2;
}

// The whole text must be a decimal number from 0 to 65535: "" fails the first test, "80x" leaves
// `end` on 'x', and "70000" fails the range. `port` is written only on success, so the default of
// 80 stays otherwise.
bool ParsePort(const char* text, int& port)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || v < 0 || v > 65535)
        return false;
    port = static_cast<int>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    int port = 80;
    std::string dataFile;
    std::string versions = std::string("3.0.9 ") + QUILLET_PROGRAM_VERSION;
    sim::ReplyStyle style;
    // An option that needs a value but is the last argument fails `hasValue`, falls through to the
    // final else, and ends with the usage text.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            std::cout << Usage;
            return 0;
        } else if (arg == "--port" && hasValue) {
            if (!ParsePort(argv[++i], port))
                return Fail("--port takes a number from 0 to 65535");
        } else if (arg == "--data" && hasValue) {
            dataFile = argv[++i];
        } else if (arg == "--accepted-versions" && hasValue) {
            versions = argv[++i];
            if (versions.find_first_of("\r\n") != std::string::npos)
                return Fail("--accepted-versions must be one line");
        } else if (arg == "--prefix" && hasValue) {
            style.Prefix = argv[++i];
            if (!sim::IsUsablePrefix(style.Prefix))
                return Fail("--prefix takes an XML prefix other than s, i, b and xml...");
        } else if (arg == "--certificate-form" && hasValue) {
            const auto form = sim::CertificateFormNamed(argv[++i]);
            if (!form)
                return Fail("--certificate-form takes text, der-bytes or text-bytes");
            style.Certificate = *form;
        } else {
            std::cerr << Usage;
            return 2;
        }
    }

    // A file record erases every record already held with its ID, including earlier ones from the
    // same file. So for a repeated ID, the last record in the file is the one kept.
    std::vector<sim::ApplicationRecord> records = sim::DemoRecords();
    if (!dataFile.empty()) {
        try {
            for (auto& r : sim::LoadRecords(dataFile)) {
                // A record of the file replaces the demo record with its ID.
                std::erase_if(records, [&](const sim::ApplicationRecord& d) { return d.Id == r.Id; });
                records.push_back(std::move(r));
            }
        } catch (const std::exception& e) {
            return Fail(e.what());
        }
    }

    // SIGINT and SIGTERM end the server cleanly; they are taken by a thread of
    // their own, so they are blocked before any other thread starts.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Ignored so that writing to a socket the peer has closed returns an error instead of ending
    // the process.
    std::signal(SIGPIPE, SIG_IGN);

    sim::Authority authority(std::move(records));
    sim::AuthorityServer server(authority, versions, style);
    // With `--port 0`, Bind returns the port actually taken, and that port is what gets printed.
    const int bound = server.Bind(port);
    if (bound < 0)
        return Fail("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno));

    // `stopSignals` is captured by value. The thread sleeps in sigwait until SIGINT or SIGTERM is
    // pending, then asks the server to stop so that Run returns.
    std::thread signalWaiter([&server, stopSignals] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        server.Stop();
    });

    // Flushed at once so that a process reading the pipe learns the port before Run blocks.
    std::printf("listening on 127.0.0.1:%d\n", bound);
    std::fflush(stdout);
    const bool ok = server.Run();

    // Wake the signal thread if the server ended by itself.
    pthread_kill(signalWaiter.native_handle(), SIGTERM);
    signalWaiter.join();
    // Exit codes are 0 when Run succeeds, 1 when it fails, and 2 for argument or setup faults.
    return ok ? 0 : 1;
}
