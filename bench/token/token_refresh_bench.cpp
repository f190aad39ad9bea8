// The token list refresh with 1, 3 and 9 installed providers, Quillet's
// listing (GetTokenListingName: provider registry, p11-kit, vendor paths,
// each module probed) against its floor: what a plain program must do for
// the same answer (read the registry entries and p11-kit's module list,
// then the modules' own C_Initialize, C_GetSlotList and C_GetTokenInfo in
// plain C, bench/token/RawRoad.c), and beside the module calls alone.
// Each provider has a module of its own (a copy of SoftHSM2 under the
// provider's module file name), all showing the same throwaway token; the
// p11-kit configuration and the vendor table are the benchmark's own, empty,
// so that what this machine has installed stays out of the figures.
#define P11_KIT_FUTURE_UNSTABLE_API 1
#include <p11-kit/p11-kit.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/token/BenchClock.h"
#include "bench/token/BenchToken.h"
#include "bench/token/RawRoad.h"
#include "platform/P11KitModules.h"
#include "base/Utf8Text.h"
#include "providers/ProviderCatalogue.h"
#include "providers/ProviderSources.h"
#include "providers/VendorModules.h"
#include "token/Pkcs11Manager.h"

namespace fs = std::filesystem;

namespace {

struct Installation {
    fs::path registry;                 // n provider entries
    std::vector<std::string> modules;  // their n distinct module files
};

// n providers of the supported table, each with its own copy of SoftHSM2.
Installation Install(const fs::path& root, std::size_t n)
{
    Installation installed;
    installed.registry = root / ("registry-" + std::to_string(n));
    fs::create_directories(installed.registry);
    std::size_t index = 0;
    for (const auto& [provider, moduleFile] : ProviderModuleMap) {
        if (index == n)
            break;
        const fs::path vendor = root / "vendors" / ("vendor-" + std::to_string(index));
        fs::create_directories(vendor);
        const fs::path module = vendor / fs::path(moduleFile);
        if (!fs::exists(module))
            fs::copy_file(SoftHsmModule, module);
        installed.modules.push_back(module.string());
        char file[32];
        std::snprintf(file, sizeof file, "%03zu.provider", index++);
        std::ofstream(installed.registry / file) << "Name=" << WideToUtf8(provider)
                                                 << "\nImage Path=" << (vendor / "libcsp.so").string() << "\n";
    }
    return installed;
}

Sample RefreshQuillet(const Installation& installed)
{
    thePKCS11Manager.locations.registry = installed.registry;
    TokenListingMap.clear();
    const Sample start = Now();
    thePKCS11Manager.GetTokenListingName();
    const Sample spent = Now() - start;
    if (TokenListingMap.size() != installed.modules.size())
        throw std::runtime_error("Quillet listed " + std::to_string(TokenListingMap.size()) + " providers, not " +
                                 std::to_string(installed.modules.size()));
    return spent;
}

// What any program must read to learn the same providers: the registry's
// entry files (one listing, one read each) and p11-kit's module list.
void ReadSourcesPlainly(const fs::path& registry)
{
    std::size_t named = 0;
    for (const auto& item : fs::directory_iterator(registry)) {
        if (item.path().extension() != ".provider")
            continue;
        std::ifstream in(item.path());
        for (std::string line; std::getline(in, line);)
            named += line.rfind("Name=", 0) == 0;
    }
    if (named == 0)
        throw std::runtime_error("the floor found no provider entry");
    p11_kit_modules_release(p11_kit_modules_load(nullptr, P11_KIT_MODULE_UNMANAGED));
}

// careful: the program a careful developer would write for the same answer
// (sources read, then each module probed); otherwise the module calls alone.
Sample RefreshFloor(const Installation& installed, bool careful)
{
    const Sample start = Now();
    if (careful)
        ReadSourcesPlainly(installed.registry);
    for (const std::string& module : installed.modules)
        if (raw_probe_module(module.c_str()) <= 0)
            throw std::runtime_error("the floor found no token through " + module);
    return Now() - start;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = RoundsArgument(argc, argv, 41);
    if (!SoftHsmAvailable())
        return 0;
    QuietClientOutput();
    try {
        BenchToken token;
        fs::create_directories(token.directory() / "p11kit" / "modules");
        thePKCS11Manager.locations.p11kit = P11KitPaths::Under(token.directory() / "p11kit");
        thePKCS11Manager.locations.vendors.clear();

        const std::vector<std::size_t> counts = {1, 3, 9};
        std::map<std::size_t, Installation> installed;
        for (std::size_t n : counts)
            installed[n] = Install(token.directory(), n);

        // One untimed pass loads every module copy on every side.
        for (std::size_t n : counts) {
            RefreshQuillet(installed[n]);
            RefreshFloor(installed[n], true);
        }
        std::map<std::size_t, std::vector<Sample>> quillet, floor, bare;
        std::vector<Sample> p11kit;  // one part of every listing, shown on its own
        for (int round = 0; round < rounds; ++round) {
            const Sample start = Now();
            RegisteredP11KitModules(thePKCS11Manager.locations.p11kit);
            p11kit.push_back(Now() - start);
            for (std::size_t n : counts) {
                for (int turn = 0; turn < 3; ++turn) {
                    switch ((round + turn) % 3) {
                    case 0:
                        quillet[n].push_back(RefreshQuillet(installed[n]));
                        break;
                    case 1:
                        floor[n].push_back(RefreshFloor(installed[n], true));
                        break;
                    default:
                        bare[n].push_back(RefreshFloor(installed[n], false));
                    }
                }
            }
        }
        thePKCS11Manager.locations = ProviderLocations{};

        PrintHeader("token list refresh beside a plain C listing of the same providers", rounds);
        std::fprintf(Report(),
                     "  Quillet: GetTokenListingName: registry read with trust checks, p11-kit module files checked "
                     "and listed, vendor paths, each module probed on a time-limited thread (dlopen, C_Finalize, "
                     "C_Initialize, C_GetInfo, C_GetSlotList, C_GetSlotInfo), 1 + 8 log lines per module.\n"
                     "  floor: the registry entries read, p11-kit's module list loaded, then per module dlopen, "
                     "C_Finalize, C_Initialize, C_GetSlotList, C_GetTokenInfo per slot; no checks, no log.\n"
                     "  bare: the floor's module calls alone.\n");
        for (std::size_t n : counts)
            PrintFigure(std::to_string(n) + (n == 1 ? " provider" : " providers"), quillet[n], floor[n], "<= 1.10x");
        for (std::size_t n : counts)
            PrintFigure(std::to_string(n) + (n == 1 ? " provider, bare floor" : " providers, bare floor"),
                        quillet[n], bare[n], "(module calls alone)");
        // Linear: each further provider costs the same, on both sides.
        const auto each = [](Sample nine, Sample one) {
            return Sample{(nine.wall - one.wall) / 8, (nine.cpu - one.cpu) / 8};
        };
        const Sample quilletEach = each(Median(quillet[9]), Median(quillet[1]));
        const Sample floorEach = each(Median(floor[9]), Median(floor[1]));
        PrintFigure("each further provider (9 vs 1, / 8)", quilletEach, floorEach, "<= 1.10x, linear");
        // Linear when a further provider costs the same from 1 to 3 as from 3 to 9.
        const Sample one = Median(quillet[1]), three = Median(quillet[3]), nine = Median(quillet[9]);
        std::fprintf(Report(), "  Quillet, each further provider: %.3f ms from 1 to 3, %.3f ms from 3 to 9 "
                               "(cpu %.3f / %.3f ms)\n",
                     (three.wall - one.wall) / 2 * 1e3, (nine.wall - three.wall) / 6 * 1e3,
                     (three.cpu - one.cpu) / 2 * 1e3, (nine.cpu - three.cpu) / 6 * 1e3);
        std::fprintf(Report(), "  within each Quillet figure: the p11-kit module listing, %.3f ms (%.3f ms cpu; "
                               "empty p11-kit configuration)\n",
                     Median(p11kit).wall * 1e3, Median(p11kit).cpu * 1e3);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "token_refresh_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
