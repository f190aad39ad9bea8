// libFuzzer entry points for one target, chosen when the program is built
// (QUILLET_FUZZ_TARGET, see fuzz/CMakeLists.txt; clang only).
#include <cstdio>
#include <cstdlib>

#include "fuzz/FuzzTargets.h"

namespace {

const FuzzTarget& Chosen()
{
    static const FuzzTarget* target = FindFuzzTarget(QUILLET_FUZZ_TARGET);
    if (!target) {
        std::fprintf(stderr, "no fuzz target named %s\n", QUILLET_FUZZ_TARGET);
        std::abort();
    }
    return *target;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The code under test reports progress on standard output; libFuzzer
    // reports on standard error. Millions of progress lines help nobody.
    if (!std::getenv("QUILLET_FUZZ_VERBOSE"))
        std::freopen("/dev/null", "w", stdout);
    Chosen();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Chosen().Run(data, size);
    return 0;
}
