/*
 * Runs each request body of one input through the simulated authority's parse, answer and write
 * steps, and checks every written reply as well-formed XML. One authority, built once from the
 * demo records, is shared by all inputs and reset at the start of each, so no state from one input
 * reaches the next. A fault reply stands in wherever a body does not parse or names an operation
 * the service lacks.
 */
#include "fuzz/SimRequestTarget.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "fuzz/WellFormedReply.h"
#include "sim/Authority.h"
#include "sim/ContractNames.h"
#include "sim/SoapReply.h"
#include "sim/SoapRequest.h"

namespace {

constexpr const char* Target = "sim request";
constexpr std::string_view Separator = "\n%%%\n";
constexpr std::size_t MaxRequests = 4;

sim::Authority& TheAuthority()
{
    // Built on first use and kept for the process, so the demo records are loaded only once.
    static sim::Authority authority(sim::DemoRecords());
    return authority;
}

void CheckReply(const std::string& reply)
{
    std::string why;
    if (!IsWellFormedReply(reply, &why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        FuzzBroken(Target, "a reply that is not well-formed XML");
    }
}

}  // namespace

void RunSimRequestInput(const std::uint8_t* data, std::size_t size)
{
    sim::Authority& authority = TheAuthority();
    authority.Reset();
    std::string_view input(reinterpret_cast<const char*>(data), size);
    for (std::size_t index = 0; index < MaxRequests; ++index) {
        // The first three pieces end at the next separator or at the input's end; the fourth takes
        // all the rest, separators included. Example: "a\n%%%\nb" gives end 1 and the piece "a",
        // then removing 1 + 5 bytes leaves "b", which runs to the end.
        const std::size_t end = index + 1 < MaxRequests ? std::min(input.find(Separator), input.size()) : input.size();
        const sim::ParseResult parsed = sim::ParseSoapRequest(std::string(input.substr(0, end)));
        if (!parsed.Request) {
            // A refused body must carry a reason, since the fault reply is written from it.
            if (parsed.Error.empty())
                FuzzBroken(Target, "a body refused without a reason");
            CheckReply(sim::WriteFault("s:Client", parsed.Error));
        } else {
            const sim::SoapRequest& request = *parsed.Request;
            if (std::find(sim::Operations.begin(), sim::Operations.end(), request.Operation) != sim::Operations.end()) {
                const sim::ServiceReturn result = authority.Answer(request);
                // Only these two exact statuses may come back, and a Failure must hold a message.
                if (result.ReturnStatus != "Success" && result.ReturnStatus != "Failure")
                    FuzzBroken(Target, "an answer that is neither Success nor Failure");
                if (result.ReturnStatus == "Failure" && !result.ErrorMessage)
                    FuzzBroken(Target, "a failure without a message");
                CheckReply(sim::WriteReply(request.Operation, result));
            } else {
                CheckReply(sim::WriteFault("s:Client", "The operation " + request.Operation +
                                                           " is not offered by this service."));
            }
        }
        // An empty input also stops here after one pass, as end is 0.
        if (end == input.size())
            break;
        input.remove_prefix(end + Separator.size());
    }
}
