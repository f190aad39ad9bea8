// The token road of a signing download on SoftHSM2, Quillet's against its
// floor (bench/token/RawRoad.c: the same PKCS#11 calls in plain C), run
// alternately on the same token store. Both load the module through
// KeygenClock.c, which times C_GenerateKeyPair, so each road splits into key
// generation and the rest (reads, request signed on the token, find,
// certificate created). The service's part (issuing the certificate) is
// played by a local CA and taken out of both figures.
//
// The same road as an administrator would script it (pkcs11-tool and
// openssl processes, bench/token/admin_road.sh) is timed too, when both
// tools are installed.
#include <dlfcn.h>
#include "base/Pkcs11Api.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/token/AdminRoad.h"
#include "bench/token/BenchCa.h"
#include "bench/token/BenchClock.h"
#include "bench/token/BenchToken.h"
#include "bench/token/RawRoad.h"
#include "certreq/Base64.h"
#include "base/Utf8Text.h"
#include "session/EnrolmentSession.h"
#include "token/DownloadSteps.h"
#include "token/KeyGeneration.h"

namespace {

// One road's timing, split at C_GenerateKeyPair; the service's issuing time is in neither part.
struct Road {
    Sample keygen;  // inside C_GenerateKeyPair
    Sample rest;    // the road without key generation and without the service
};

// The clock module's account of time inside C_GenerateKeyPair.
class KeygenClock {
public:
    // Opens the clock module and resolves its two counters and C_GetFunctionList; a missing symbol
    // or a failing C_GetFunctionList throws. Because dlopen returns the library already loaded for
    // the same path, the counters also see key generation done when the roads load the module
    // themselves.
    KeygenClock()
    {
        void* library = ::dlopen(KEYGEN_CLOCK_MODULE, RTLD_NOW | RTLD_LOCAL);
        read_ = library ? reinterpret_cast<unsigned long long (*)()>(::dlsym(library, "keygen_clock_nanoseconds"))
                        : nullptr;
        readCpu_ = library ? reinterpret_cast<unsigned long long (*)()>(
                                 ::dlsym(library, "keygen_clock_cpu_nanoseconds"))
                           : nullptr;
        auto get = library ? reinterpret_cast<CK_C_GetFunctionList>(::dlsym(library, "C_GetFunctionList")) : nullptr;
        if (!read_ || !readCpu_ || !get || get(&functions_) != CKR_OK)
            throw std::runtime_error(std::string("cannot load ") + KEYGEN_CLOCK_MODULE);
    }
    // The counters are cumulative nanoseconds, wall and CPU, converted here to seconds; callers
    // take the difference before and after a road.
    Sample Spent() const { return {static_cast<double>(read_()) * 1e-9, static_cast<double>(readCpu_()) * 1e-9}; }
    CK_FUNCTION_LIST* functions() const { return functions_; }

private:
    unsigned long long (*read_)() = nullptr;
    unsigned long long (*readCpu_)() = nullptr;
    CK_FUNCTION_LIST* functions_ = nullptr;
};


// Plays the service for raw_token_road: it issues through the local CA, adds the time to
// service->spent so that the road can subtract it, and copies the DER into a malloc'd buffer
// because raw_token_road releases it with free. An empty result returns 1, which the road reports
// as its issue step.
int IssueForFloor(void* context, const unsigned char* request, size_t requestSize, unsigned char** certificate,
                  size_t* certificateSize)
{
    auto* service = static_cast<Service*>(context);
    const Sample start = Now();
    std::vector<unsigned char> der = service->ca.Issue(std::vector<unsigned char>(request, request + requestSize));
    service->spent = service->spent + (Now() - start);
    if (der.empty())
        return 1;
    *certificate = static_cast<unsigned char*>(std::malloc(der.size()));
    std::memcpy(*certificate, der.data(), der.size());
    *certificateSize = der.size();
    return 0;
}

// Runs Quillet's road with the session pointed at the clock module and the same subject as the
// floor's request; the login is marked as done and the download steps are replaced by the local
// CA.
Road RunQuillet(const KeygenClock& clock, Service& service, const std::string& pin)
{
    ResetSession();
    Session().ModulePath = Utf8ToWide(KEYGEN_CLOCK_MODULE);
    Session().CsrFields.CommonName = "ASHA RAO";
    Session().CsrFields.CountryCode = "IN";
    Session().TokenLoginOk = true;
    // Decodes the session's Base64 request, issues it and returns the certificate Base64-encoded,
    // or nothing on failure; its time goes into service.spent like the floor's.
    SetDownloadSteps({[&service]() -> std::optional<std::string> {
                          const Sample start = Now();
                          auto request = Base64Decode(Session().CsrText);
                          std::vector<unsigned char> der = request ? service.ca.Issue(*request)
                                                                   : std::vector<unsigned char>{};
                          std::string text = Base64Encode(der.data(), der.size());
                          Session().DownloadSucceeded = !der.empty();
                          service.spent = service.spent + (Now() - start);
                          return der.empty() ? std::nullopt : std::optional<std::string>(text);
                      },
                      [] { return std::string("Success"); }});
    const Sample issued = service.spent, keygen = clock.Spent(), start = Now();
    SlotList slots;
    const bool ok = RunKeyGeneration(slots, Utf8ToWide(pin));
    // Elapsed time minus what the service spent during the run; for example, 0.90 s elapsed with
    // 0.10 s of issuing and 0.60 s inside C_GenerateKeyPair gives keygen 0.60 s and rest 0.20 s.
    const Sample road = Now() - start - (service.spent - issued);
    if (!ok)
        throw std::runtime_error("Quillet's token road failed (see Log/Quillet.txt)");
    Road r;
    r.keygen = clock.Spent() - keygen;
    r.rest = road - r.keygen;
    return r;
}

// The same bookkeeping as RunQuillet, around raw_token_road; on failure the step named in failed
// goes into the exception.
Road RunFloor(const KeygenClock& clock, Service& service, const std::string& pin)
{
    const Sample issued = service.spent, keygen = clock.Spent(), start = Now();
    const char* failed = "";
    const int rc = raw_token_road(KEYGEN_CLOCK_MODULE, pin.c_str(), IssueForFloor, &service, &failed);
    const Sample road = Now() - start - (service.spent - issued);
    if (rc != 0)
        throw std::runtime_error(std::string("the floor's token road failed at ") + failed);
    Road r;
    r.keygen = clock.Spent() - keygen;
    r.rest = road - r.keygen;
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = RoundsArgument(argc, argv, 31);
    if (!SoftHsmAvailable())
        return 0;
    QuietClientOutput();
    try {
        BenchToken token;
        KeygenClock clock;
        Service service;
        std::vector<Sample> quilletKeygen, floorKeygen, quilletRest, floorRest;
        for (int round = 0; round < rounds; ++round) {
            // Alternating which goes first evens out warm caches and drift.
            for (int turn = 0; turn < 2; ++turn) {
                // Round 0 runs Quillet then the floor, round 1 the floor then Quillet, and so on.
                const bool quillet = (round + turn) % 2 == 0;
                const Road r = quillet ? RunQuillet(clock, service, token.userPin())
                                       : RunFloor(clock, service, token.userPin());
                (quillet ? quilletKeygen : floorKeygen).push_back(r.keygen);
                (quillet ? quilletRest : floorRest).push_back(r.rest);
                // EmptyToken runs through the clock module after every road, so that each road
                // starts from the same token store.
                EmptyToken(clock.functions(), token.userPin(), false);
            }
        }
        // Clears the replaced download steps once the rounds are done.
        SetDownloadSteps({});
        PrintHeader("token road, SoftHSM2, RSA 2048, beside the raw PKCS#11 calls in C", rounds);
        std::fprintf(Report(),
                     "  Quillet: RunKeyGeneration with its log lines, checks and Base64/PEM conversions.\n"
                     "  floor: the same PKCS#11 calls in plain C: load, C_Initialize, slots, token info, session, "
                     "PIN state, login, key pair, public values, request signed on the token, find, certificate "
                     "created and read back; no log.\n");
        PrintFigure("inside C_GenerateKeyPair", quilletKeygen, floorKeygen, "<= 1.05x");
        PrintFigure("road without key generation", quilletRest, floorRest, "<= 1.10x");
        std::vector<Sample> whole;
        // Both vectors get one entry per round, so index i pairs a round's key generation with its
        // rest.
        for (std::size_t i = 0; i < quilletKeygen.size(); ++i)
            whole.push_back(quilletKeygen[i] + quilletRest[i]);
        // The admin comparison runs a quarter as many rounds, but at least one: 7 for the default
        // 31.
        RunAdminComparison(token, service, clock.functions(), std::max(1, rounds / 4), Median(whole).wall,
                           Median(quilletRest).wall);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "token_road_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
