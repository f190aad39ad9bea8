// The simulator's request limit against the real process: a body past 1 MiB
// is refused with 413 as it arrives, whatever its transfer (declared length,
// chunked), compressed bodies are refused before they are inflated, and none
// of it grows the server's memory by more than a few megabytes.
#include "tests/sim/RawHttp.h"
#include "tests/sim/SimLog.h"
#include "tests/sim/SimRequests.h"
#include "tests/support/SimServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

using namespace simtest;

namespace {

constexpr size_t Limit = 1 << 20;
const std::string Endpoint = "/DownloadCertService/TavrinDWCFService.svc";

// Peak resident memory of a process, in KiB.
long PeakKib(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

std::string Head(const std::string& path, const std::string& headers, const std::string& method = "POST")
{
    return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
}

// total bytes of filler in chunks of chunkSize, then the last chunk.
std::function<bool(std::string&)> Chunked(size_t total, size_t chunkSize = 65536, char filler = ' ')
{
    return [=, sent = size_t(0), done = false](std::string& piece) mutable {
        if (done)
            return false;
        const size_t n = std::min(chunkSize, total - sent);
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", n);
        piece = n == 0 ? std::string("0\r\n\r\n") : size + std::string(n, filler) + "\r\n";
        sent += n;
        done = n == 0;
        return true;
    };
}

std::function<bool(std::string&)> Zeros(size_t total)
{
    return [=, sent = size_t(0)](std::string& piece) mutable {
        if (sent >= total)
            return false;
        piece.assign(std::min<size_t>(65536, total - sent), '\0');
        sent += piece.size();
        return true;
    };
}

// A gzip member that inflates to inflated zero bytes (about a thousandth of that on the wire).
std::string GzipBomb(size_t inflated)
{
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    const std::string zeros(1 << 20, '\0');
    std::string out;
    char buf[65536];
    for (size_t fed = 0; fed <= inflated; fed += zeros.size()) {
        const bool last = fed + zeros.size() > inflated;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        z.avail_in = last ? 0 : static_cast<uInt>(zeros.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(buf);
            z.avail_out = sizeof buf;
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(buf, sizeof buf - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return out;
}

TEST(SimLimits, OversizedAndEncodedBodiesAreRefusedAsTheyArrive)
{
    TempDir dir("simlimits");
    const std::string logPath = (dir.path() / "authority.log").string();
    SimServer sim({}, logPath);
    // The server has answered once, so its threads and buffers are in place.
    ASSERT_EQ(sim.get("/_sim/state.txt").status, 200);
    const long before = PeakKib(sim.pid());
    const std::string bomb = GzipBomb(size_t(16) << 20);
    ASSERT_LT(bomb.size(), Limit);

    const struct {
        const char* what;
        std::string head;
        std::function<bool(std::string&)> body;
        int status;
    } cases[] = {
        {"64 MiB chunked", Head(Endpoint, "Transfer-Encoding: chunked\r\n"), Chunked(size_t(64) << 20), 413},
        {"64 MiB with its length", Head(Endpoint, "Content-Length: 67108864\r\n"), Zeros(size_t(64) << 20), 413},
        {"one byte past the limit, chunked", Head(Endpoint, "Transfer-Encoding: chunked\r\n"), Chunked(Limit + 1), 413},
        {"the limit exactly, chunked (read, then refused as no envelope)",
         Head(Endpoint, "Transfer-Encoding: chunked\r\n"), Chunked(Limit), 500},
        {"gzip inflating to 16 MiB",
         Head(Endpoint, "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(bomb.size()) + "\r\n"),
         Pieces(bomb), 415},
        {"brotli", Head(Endpoint, "Content-Encoding: br\r\nContent-Length: 4\r\n"), Pieces("abcd"), 415},
        {"a transfer coding other than chunked", Head(Endpoint, "Transfer-Encoding: gzip, chunked\r\n"),
         Chunked(100), 501},
        {"no length", Head(Endpoint, ""), Pieces("<x/>"), 411},
        {"a length that is not a number", Head(Endpoint, "Content-Length: 12abc\r\n"), Pieces("<x/>"), 400},
        {"a broken chunk size", Head(Endpoint, "Transfer-Encoding: chunked\r\n"), Pieces("zz\r\nabc\r\n0\r\n\r\n"), 400},
        {"2 MiB chunked to the control interface",
         Head("/_sim/fail?op=ValidateLogin&mode=fault&persist=1", "Transfer-Encoding: chunked\r\n"),
         Chunked(size_t(2) << 20), 413},
        {"2 MiB chunked to a path without a route", Head("/elsewhere", "Transfer-Encoding: chunked\r\n"),
         Chunked(size_t(2) << 20), 413},
        {"PUT", Head(Endpoint, "Content-Length: 4\r\n", "PUT"), Pieces("abcd"), 405},
    };
    for (const auto& c : cases) {
        const RawReply r = SendStreamed(sim.port(), c.head, c.body);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.head;
        if (c.status == 413) {
            EXPECT_LE(r.bodyBytesSent, size_t(48) << 20) << c.what << ": the server kept reading";
        }
        if (c.status != 500) {
            EXPECT_NE(r.head.find("Connection: close"), std::string::npos) << c.what;
        }
    }

    // The refused fault was not set, and a request chunked in small pieces
    // is read whole.
    const std::string id = SimDemo::Signing.Id;
    const std::string login = ValidateLogin(id, SimDemo::Signing.ChallengeCode, SecureCode(id));
    std::string chunked;
    for (size_t at = 0; at < login.size(); at += 7) {
        const std::string piece = login.substr(at, 7);
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        chunked += size + piece + "\r\n";
    }
    chunked += "0\r\n\r\n";
    const RawReply ok = SendStreamed(
        sim.port(),
        Head(Endpoint, "Transfer-Encoding: chunked\r\nContent-Type: text/xml; charset=utf-8\r\n"
                       "SOAPAction: \"http://tempuri.org/ITavrinDWCFService/ValidateLogin\"\r\n"),
        Pieces(chunked, 5));
    EXPECT_EQ(ok.status, 200) << ok.head;
    EXPECT_NE(ok.body.find("<a:ReturnStatus>Success</a:ReturnStatus>"), std::string::npos) << ok.body;
    EXPECT_EQ(sim.state().count(id, "logins"), 1);

    // Before bodies were bounded, the 64 MiB chunked body alone took 290 MB,
    // and a gzip body all it inflated to.
    const long grown = PeakKib(sim.pid()) - before;
    std::printf("simulator peak memory grew by %ld KiB over the refused requests\n", grown);
    EXPECT_LT(grown, 40 * 1024);

    const int status = sim.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    const std::string foreign = ForeignLogLines(logPath);
    EXPECT_TRUE(foreign.empty()) << "the simulator wrote more than its call log:\n" << foreign;
}

}  // namespace
