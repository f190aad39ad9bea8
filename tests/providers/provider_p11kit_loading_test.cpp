// Registered p11-kit modules are read without loading their libraries: a
// module that names no supported provider is never loaded at all, and one
// that does is loaded only by the program's own loader, with its checks on
// the function list and within the module time limit. A library that
// crashes its caller or blocks while it loads takes neither the listing nor
// the token check with it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "base/WideText.h"
#include "providers/ProviderCatalogue.h"
#include "tests/providers/ProviderSourcesKit.h"
#include "tests/support/SoftHsmToken.h"
#include "token/ModuleCallLimit.h"
#include "token/Pkcs11Manager.h"
#include "tokencheck/TokenCheck.h"

using namespace std::chrono_literals;
using sourcestest::IsolatedSources;
namespace fs = std::filesystem;

namespace {

constexpr auto kLimit = 300ms;

// Whether the loader has the file mapped into this process.
bool Loaded(const fs::path& library)
{
    std::ifstream in("/proc/self/maps");
    const std::string maps((std::istreambuf_iterator<char>(in)), {});
    return maps.find(fs::weakly_canonical(library).string()) != std::string::npos;
}

const EntryCheck* ByOrigin(const TokenCheckReport& report, const std::string& origin)
{
    for (const auto& e : report.entries)
        if (e.entry.origin == origin)
            return &e;
    return nullptr;
}

struct OddModules : ::testing::Test {
    SoftHsmToken token;
    IsolatedSources sources;

    void SetUp() override { SetModuleCallLimit(kLimit); }
    void TearDown() override { SetModuleCallLimit(0ms); }

    // A copy of the odd module library of its own.
    fs::path Copy(const std::string& name)
    {
        const fs::path path = sources.Directory("odd") / name;
        fs::create_directories(path.parent_path());
        fs::copy_file(ODDP11_MODULE, path);
        ::chmod(path.c_str(), 0755);
        return path;
    }
};

}  // namespace

// C_GetFunctionList answers CKR_OK and leaves the list null.
TEST_F(OddModules, AModuleWithoutAFunctionListIsSkippedOrRefusedNeverFollowed)
{
    const fs::path unsupported = Copy("libnolist.so");
    const fs::path supported = Copy("libnolist-trustkey.so");
    sources.WriteP11KitModule("nolist", unsupported.string());
    sources.WriteP11KitModule("nolist-trustkey", supported.string(), "TRUST KEY CSP V1.0");
    sources.WriteP11KitModule("softhsm", SoftHsmToken::ModulePath(), "eToken Base Cryptographic Provider");

    const TokenCheckReport report = RunTokenCheck(sources.locations());
    const std::string text = RenderTokenCheck(report);
    SCOPED_TRACE(text);
    const EntryCheck* none = ByOrigin(report, "nolist");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->module.has_value());
    EXPECT_EQ(none->entry.skipped.rfind("not one of the supported providers", 0), 0u) << none->entry.skipped;
    const EntryCheck* trustkey = ByOrigin(report, "nolist-trustkey");
    ASSERT_TRUE(trustkey && trustkey->module);
    EXPECT_FALSE(trustkey->listed);
    EXPECT_NE(trustkey->outcome.find("C_GetFunctionList"), std::string::npos) << trustkey->outcome;

    TokenListingMap.clear();
    thePKCS11Manager.GetTokenListingName();
    EXPECT_EQ(TokenListingMap, (ProviderMap{{L"eToken Base Cryptographic Provider",
                                             Utf8ToWide(SoftHsmToken::ModulePath())}}));
    EXPECT_FALSE(Loaded(unsupported));
}

// A library whose constructor does not return: the module that names a
// supported provider is given up at the time limit and named; the one that
// names none is never loaded.
TEST_F(OddModules, AModuleThatBlocksWhileLoadingIsGivenUpAndNamed)
{
    const fs::path gate = sources.Directory("odd") / "gate";
    const fs::path unsupported = Copy("libblocking.so");
    const fs::path supported = Copy("libblocking-trustkey.so");
    ::setenv("ODDP11_GATE", gate.c_str(), 1);
    sources.WriteP11KitModule("blocking", unsupported.string());
    sources.WriteP11KitModule("blocking-trustkey", supported.string(), "TRUST KEY CSP V1.0");
    // (No other module here: while a library's constructor runs, the loader
    // loads no other library, so every later module would wait too.)

    const auto start = std::chrono::steady_clock::now();
    TokenListingMap.clear();
    thePKCS11Manager.GetTokenListingName();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, kLimit + 2s);
    ASSERT_EQ(UnansweredProviders.size(), 1u);
    EXPECT_EQ(UnansweredProviders[0].name, L"TRUST KEY CSP V1.0");
    EXPECT_EQ(UnansweredProviders[0].call, "loading the module");
    EXPECT_FALSE(Loaded(unsupported));
    const TokenCheckReport report = RunTokenCheck(sources.locations());
    const EntryCheck* check = ByOrigin(report, "blocking-trustkey");
    ASSERT_TRUE(check);
    EXPECT_NE(check->outcome.find("does not answer"), std::string::npos) << check->outcome;

    // Let the stuck load end, so that the process is left as it was: the
    // module is then refused for its function list and forgotten as stuck.
    std::ofstream(gate) << "open";
    const std::wstring path = Utf8ToWide(supported.string());
    for (int i = 0; i < 1000 && StuckCall(path); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(StuckCall(path));
    ::unsetenv("ODDP11_GATE");
}
