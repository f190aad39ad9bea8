/*
 * Times the token road as admin_road.sh scripts it: three bash runs per round (keygen, request,
 * install), with the benchmark CA issuing the certificate between the last two. Each round works
 * in its own directory below the token directory and ends with EmptyToken, so every round starts
 * from the same token store; medians are printed beside Quillet's.
 */
#include "bench/token/AdminRoad.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "bench/token/BenchClock.h"
#include "bench/token/BenchToken.h"
#include "certreq/Base64.h"

namespace fs = std::filesystem;

namespace {

// Looks in each non-empty PATH entry; an unset PATH gives false, and the error code keeps
// unreadable entries from throwing.
bool OnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        std::error_code ec;
        if (!dir.empty() && fs::exists(fs::path(dir) / program, ec))
            return true;
    }
    return false;
}

// Elapsed seconds of one script phase, process start included; the script's output goes to
// <phase>.out in the work directory, and a non-zero exit throws.
double Phase(const std::string& phase, const fs::path& work)
{
    const double start = Seconds();
    if (RunProgram({"bash", ADMIN_ROAD_SCRIPT, phase, work.string()}, work / (phase + ".out")) != 0)
        throw std::runtime_error("the scripted road failed in its " + phase + " phase (admin_road.sh)");
    return Seconds() - start;
}

std::vector<unsigned char> ReadFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

void EmptyToken(CK_FUNCTION_LIST* f, const std::string& pin, bool reload)
{
    // Finalising first makes the module read its store again, so objects written by the script's
    // processes show up; C_Initialize's result is ignored since the module is usually already
    // initialised.
    if (reload)
        f->C_Finalize(nullptr);
    f->C_Initialize(nullptr);  // already initialised by the road just run: the usual case
    CK_ULONG count = 0;
    // Two calls: the first gives the count of slots holding a token, the second fills them.
    f->C_GetSlotList(CK_TRUE, nullptr, &count);
    std::vector<CK_SLOT_ID> slots(count);
    f->C_GetSlotList(CK_TRUE, slots.data(), &count);
    for (CK_ULONG i = 0; i < count; ++i) {
        CK_TOKEN_INFO info{};
        if (f->C_GetTokenInfo(slots[i], &info) != CKR_OK || !(info.flags & CKF_TOKEN_INITIALIZED))
            continue;
        CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
        if (f->C_OpenSession(slots[i], CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session) != CKR_OK)
            continue;
        std::string copy = pin;
        // C_Login takes a non-const buffer, hence the copy of the PIN.
        f->C_Login(session, CKU_USER, reinterpret_cast<CK_UTF8CHAR*>(copy.data()), copy.size());
        std::vector<CK_OBJECT_HANDLE> objects;
        // An empty template matches every object the session sees; handles come in batches of 16
        // until a call returns none, and are destroyed only after the search is closed.
        if (f->C_FindObjectsInit(session, nullptr, 0) == CKR_OK) {
            CK_OBJECT_HANDLE h[16];
            CK_ULONG n = 0;
            while (f->C_FindObjects(session, h, 16, &n) == CKR_OK && n > 0)
                objects.insert(objects.end(), h, h + n);
            f->C_FindObjectsFinal(session);
        }
        for (CK_OBJECT_HANDLE object : objects)
            f->C_DestroyObject(session, object);
        f->C_CloseSession(session);
    }
}

void RunAdminComparison(const BenchToken& token, Service& service, CK_FUNCTION_LIST* f, int rounds,
                        double quilletWhole, double quilletRest)
{
    if (!OnPath("pkcs11-tool") || !OnPath("openssl")) {
        std::fprintf(Report(), "  scripted road: skipped (pkcs11-tool or openssl is not installed)\n");
        return;
    }
    ::setenv("MODULE", SoftHsmModule, 1);
    ::setenv("TOKEN_LABEL", token.label().c_str(), 1);
    ::setenv("ADMIN_ROAD_PIN", token.userPin().c_str(), 1);
    std::vector<double> whole, rest;
    for (int round = 0; round < rounds; ++round) {
        const fs::path work = token.directory() / ("admin-" + std::to_string(round));
        fs::create_directories(work);
        const double keygen = Phase("keygen", work);
        double rounded = Phase("request", work);
        // The CA's work falls between the request and install timings, so it is in neither figure;
        // an empty certificate means the request was unreadable or its signature did not verify.
        const std::vector<unsigned char> certificate = service.ca.Issue(ReadFile(work / "request.der"));
        if (certificate.empty())
            throw std::runtime_error("the scripted road's request was refused by the CA");
        std::ofstream(work / "certificate.b64") << Base64Encode(certificate.data(), certificate.size());
        rounded += Phase("install", work);
        // For example keygen 0.4 s, request 0.1 s and install 0.05 s give whole 0.55 s and rest
        // 0.15 s.
        whole.push_back(keygen + rounded);
        rest.push_back(rounded);
        // Reload, since the script's objects were made by other processes.
        EmptyToken(f, token.userPin(), true);
        fs::remove_all(work);
    }
    ::unsetenv("ADMIN_ROAD_PIN");
    std::fprintf(Report(), "the same road scripted with pkcs11-tool + openssl (%d round%s, medians; figure: how many times "
                "faster Quillet is)\n",
                rounds, rounds == 1 ? "" : "s");
    std::fprintf(Report(), "  %-40s %12s %12s %8s\n", "figure", "Quillet", "script", "faster");
    const double scriptWhole = Median(whole), scriptRest = Median(rest);
    // The last column is script over Quillet: 300 ms against 20 ms prints 15.0x; a zero Quillet
    // median prints 0.0x.
    std::fprintf(Report(), "  %-40s %9.3f ms %9.3f ms %7.1fx\n", "whole road", quilletWhole * 1e3, scriptWhole * 1e3,
                quilletWhole > 0 ? scriptWhole / quilletWhole : 0.0);
    std::fprintf(Report(), "  %-40s %9.3f ms %9.3f ms %7.1fx\n", "road without key generation", quilletRest * 1e3,
                scriptRest * 1e3, quilletRest > 0 ? scriptRest / quilletRest : 0.0);
}
