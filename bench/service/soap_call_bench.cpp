// One service call on loopback, as the subscriber waits for it (the call
// wrapper with its log lines, the proxy's connect, send, receive and the
// parse of the reply), beside a bare socket exchange of the same request and
// reply bytes with the same responder.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "session/EnrolmentSession.h"
#include "service/LoginCalls.h"
#include "service/ServiceTestSeam.h"
#include "bench/service/CannedResponder.h"
#include "bench/service/RatioReport.h"
#include "bench/service/ServiceReplies.h"

namespace {

struct Exchange {
    std::string Answer;   // raw HTTP reply
    std::string Request;  // raw HTTP request the client sent for it
};

CannedResponder* responder = nullptr;
Exchange fetch;
Exchange login;

std::string FetchOnce()
{
    return CallFetchDNDetails(1234567, "4bd8a1a0c3");
}

std::string LoginOnce()
{
    return CallValidateLogin("1234567", "chal1234", "", "4bd8a1a0c3");
}

// How many bytes the whole reply holds once its header is in: the header and
// its Content-Length; nothing before that (or without a length: then the
// server's close ends it).
std::optional<std::size_t> ReplySize(std::string_view received)
{
    const std::size_t end = received.find("\r\n\r\n");
    if (end == std::string_view::npos)
        return std::nullopt;
    constexpr std::string_view field = "Content-Length:";
    const std::size_t at = received.substr(0, end).find(field);
    if (at == std::string_view::npos)
        return std::nullopt;
    return end + 4 + std::strtoull(received.data() + at + field.size(), nullptr, 10);
}

// The floor: connect, send the request, read the reply until its
// Content-Length is in (as an HTTP client does; the server's close may come
// later), close.
bool BareExchange(const std::string& request)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    const sockaddr_in& address = responder->Address();
    bool ok = ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
              ::send(s, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
    std::string received;
    std::optional<std::size_t> size;
    char buffer[65536];
    while (ok && !(size && received.size() >= *size)) {
        const ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
        if (n <= 0) {
            ok = n == 0 && !size;  // a close before the length is in is a short reply
            break;
        }
        received.append(buffer, static_cast<std::size_t>(n));
        if (!size)
            size = ReplySize(received);
    }
    ::close(s);
    return ok && !received.empty();
}

template <std::string (*Call)()>
void BM_Call(benchmark::State& state, const Exchange* exchange)
{
    responder->Answer(exchange->Answer);
    for (auto _ : state) {
        if (Call() != "Success") {
            state.SkipWithError("the call did not succeed");
            break;
        }
    }
}

void BM_Floor(benchmark::State& state, const Exchange* exchange)
{
    responder->Answer(exchange->Answer);
    for (auto _ : state) {
        if (!BareExchange(exchange->Request)) {
            state.SkipWithError("the bare exchange failed");
            break;
        }
    }
}

void BM_FetchDNDetailsCall(benchmark::State& state) { BM_Call<FetchOnce>(state, &fetch); }
void BM_FetchDNDetailsFloor(benchmark::State& state) { BM_Floor(state, &fetch); }
void BM_ValidateLoginCall(benchmark::State& state) { BM_Call<LoginOnce>(state, &login); }
void BM_ValidateLoginFloor(benchmark::State& state) { BM_Floor(state, &login); }

BENCHMARK(BM_FetchDNDetailsCall)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FetchDNDetailsFloor)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ValidateLoginCall)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ValidateLoginFloor)->UseRealTime()->Unit(benchmark::kMicrosecond);

// One real call per operation, to check it succeeds and to take the bytes
// the floor sends.
bool Capture(Exchange& exchange, const std::string& body, std::string (*call)())
{
    exchange.Answer = CannedResponder::Http(body);
    responder->Answer(exchange.Answer);
    if (call() != "Success")
        return false;
    exchange.Request = responder->LastRequest();
    return !exchange.Request.empty();
}

}  // namespace

int main(int argc, char** argv)
{
    QuietStandardOutput();
    CannedResponder server;
    responder = &server;
    ResetSession();
    ResetServiceForTesting();
    PointServerAt(ServerKind::Internal, server.BaseUrl());
    TheServerProfile().SelectServer('#');
    if (!Capture(fetch, FetchDnDetailsReplyBody(), FetchOnce) ||
        !Capture(login, ValidateLoginReplyBody(), LoginOnce)) {
        std::fprintf(stderr, "soap_call_bench: the client's call against the loopback responder failed\n");
        return 1;
    }
    std::fprintf(stderr, "FetchDNDetails: request %zu bytes, reply %zu bytes; ValidateLogin: %zu / %zu bytes\n",
                 fetch.Request.size(), fetch.Answer.size(), login.Request.size(), login.Answer.size());
    const int status = RunBenchmarksWithRatios(argc, argv,
                                   {{"FetchDNDetails call vs bare exchange", "BM_FetchDNDetailsCall",
                                     "BM_FetchDNDetailsFloor"},
                                    {"ValidateLogin call vs bare exchange", "BM_ValidateLoginCall",
                                     "BM_ValidateLoginFloor"}});
    // The log file grows by two lines per call: leave no trace in the working directory.
    ::unlink("Log/Quillet.txt");
    ::rmdir("Log");
    return status;
}
