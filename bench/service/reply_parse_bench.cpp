// One FetchDNDetails reply (about 5 KB, as the simulator writes it) read by
// the client: the generated deserialiser on the proxy's own transport
// context, plus the well-formedness check the proxy applies to every reply;
// beside libxml2 building and freeing a DOM of the same body.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <cstdio>
#include <sstream>

#include "service/ReplyXml.h"
#include "service/ServiceProxy.h"
#include "bench/service/CannedResponder.h"
#include "bench/service/RatioReport.h"
#include "bench/service/ServiceReplies.h"

namespace {

const std::string& Body()
{
    static const std::string body = FetchDnDetailsReplyBody();
    return body;
}

// The proxy reads the HTTP answer from a stream instead of a socket: the
// same header parse, capture hooks and deserialiser as in a call.
bool ParseOnce(TavrinServiceProxy& proxy, std::istringstream& in, const std::string& raw)
{
    in.clear();
    in.str(raw);
    proxy.soap->is = &in;
    _ns1__FetchDNDetailsResponse reply;
    const bool ok = proxy.recv_FetchDNDetails(reply) == SOAP_OK && ReadReplyXml(proxy.RawReplyBody()).WellFormed &&
                    reply.FetchDNDetailsResult != nullptr;
    proxy.soap->is = nullptr;
    proxy.destroy();
    return ok;
}

void BM_ClientParse(benchmark::State& state)
{
    TavrinServiceProxy& proxy = TheServiceProxy();
    const std::string raw = CannedResponder::Http(Body());
    std::istringstream in;
    for (auto _ : state) {
        if (!ParseOnce(proxy, in, raw)) {
            state.SkipWithError("the client did not read the reply");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Body().size()));
}
BENCHMARK(BM_ClientParse)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_Libxml2Dom(benchmark::State& state)
{
    const std::string& body = Body();
    for (auto _ : state) {
        xmlDocPtr doc = xmlReadMemory(body.data(), static_cast<int>(body.size()), nullptr, nullptr, XML_PARSE_NONET);
        if (!doc) {
            state.SkipWithError("libxml2 did not read the reply");
            break;
        }
        benchmark::DoNotOptimize(xmlDocGetRootElement(doc));
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_Libxml2Dom)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    xmlInitParser();
    std::fprintf(stderr, "FetchDNDetails reply body: %zu bytes\n", Body().size());
    const int status = RunBenchmarksWithRatios(
        argc, argv, {{"FetchDNDetails reply parse vs libxml2 DOM", "BM_ClientParse", "BM_Libxml2Dom"}});
    xmlCleanupParser();
    return status;
}
