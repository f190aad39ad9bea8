// Provider files, p11-kit module files and module libraries that someone
// other than root (or, for a user's own registration, that user) can change
// are refused before anything is loaded, and the token check says why.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "providers/ProviderCatalogue.h"
#include "tests/providers/ProviderSourcesKit.h"
#include "tests/support/SoftHsmToken.h"
#include "token/Pkcs11Manager.h"
#include "tokencheck/TokenCheck.h"

using sourcestest::IsolatedSources;
namespace fs = std::filesystem;

namespace {

constexpr uid_t kSomeoneElse = 4242;

const EntryCheck* ByOrigin(const TokenCheckReport& report, const std::string& origin)
{
    for (const auto& e : report.entries)
        if (e.entry.origin == origin)
            return &e;
    return nullptr;
}

// Whether the loader has the file mapped into this process.
bool Loaded(const fs::path& library)
{
    std::ifstream in("/proc/self/maps");
    const std::string maps((std::istreambuf_iterator<char>(in)), {});
    return maps.find(fs::weakly_canonical(library).string()) != std::string::npos;
}

struct TrustFixture : ::testing::Test {
    SoftHsmToken token;
    IsolatedSources sources;

    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "gives files to another owner: needs root";
    }

    // A copy of the fault module (it shows SoftHSM2's token) as
    // <subdir>/<file>, with the given mode and owner.
    fs::path Module(const std::string& subdir, const std::string& file, mode_t mode, uid_t owner = 0)
    {
        const fs::path path = sources.Directory(subdir) / file;
        fs::create_directories(path.parent_path());
        fs::copy_file(FAULTP11_MODULE, path);
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        EXPECT_EQ(::chown(path.c_str(), owner, 0), 0);
        return path;
    }
    void Registry(const std::string& stem, const std::string& name, const fs::path& moduleDir, mode_t mode = 0644,
                  uid_t owner = 0)
    {
        sources.WriteRegistryEntry(stem, name, (moduleDir / "libtkcsp.so").string());
        const fs::path file = sources.registry() / (stem + ".provider");
        EXPECT_EQ(::chmod(file.c_str(), mode), 0);
        EXPECT_EQ(::chown(file.c_str(), owner, 0), 0);
    }
    void P11Kit(const std::string& name, const fs::path& module, const std::string& provider, mode_t mode = 0644)
    {
        const fs::path file = sources.p11kit() / "modules" / (name + ".module");
        std::ofstream(file) << "module: " << module.string() << "\nx-quillet-provider: " << provider << "\n";
        EXPECT_EQ(::chmod(file.c_str(), mode), 0);
    }
};

}  // namespace

TEST_F(TrustFixture, WhatOthersCanChangeIsRefusedUnloadedAndExplained)
{
    const fs::path good = Module("good", "libwdpkcs.so", 0755);
    Registry("1", "TRUST KEY CSP V1.0", good.parent_path());
    const fs::path groupWritable = Module("group", "libwdpkcs.so", 0775);
    Registry("2", "TRUST KEY CSP V2.0", groupWritable.parent_path());
    Registry("3", "PROXKey CSP India V1.0", good.parent_path(), 0666);
    Registry("4", "PROXKey CSP India V2.0", good.parent_path(), 0644, kSomeoneElse);
    const fs::path given = Module("given", "libother.so", 0755, kSomeoneElse);
    const fs::path link = sources.Link("linked", "libeTPkcs11.so", given);
    Registry("5", "eToken Base Cryptographic Provider", link.parent_path());

    P11Kit("open", good, "mToken CryptoID CSP", 0646);
    P11Kit("lib", given, "EnterSafe ePass2003 CSP v1.0");
    // (p11-kit reads no user's module files in a program running as root;
    // the rule for them, the user's own files, is platform/FileTrust's.)

    const TokenCheckReport report = RunTokenCheck(sources.locations());
    const std::string text = RenderTokenCheck(report);
    SCOPED_TRACE(text);
    struct Expected {
        const char* origin;
        const char* outcome;  // start of it
        std::string why;      // in it
    } expected[] = {
        {"TRUST KEY CSP V1.0", "listed as", ""},
        {"TRUST KEY CSP V2.0", "not listed: refused, the module is not loaded: ", "is writable by its group"},
        {"3.provider", "not listed: refused, the file is not read: ", "3.provider\" is writable by others"},
        {"4.provider", "not listed: refused, the file is not read: ", "belongs to user id 4242, not to root"},
        {"eToken Base Cryptographic Provider", "not listed: refused, the module is not loaded: ",
         "(the link leads to \"" + fs::canonical(given).string() + "\") belongs to user id 4242"},
        {"open", "not listed: refused, its module is not loaded: ", "open.module\" is writable by others"},
        {"lib", "not listed: refused, its module is not loaded: ",
         "the library it names: \"" + given.string() + "\" belongs to user id 4242"},
    };
    for (const auto& e : expected) {
        const EntryCheck* check = ByOrigin(report, e.origin);
        ASSERT_TRUE(check) << e.origin;
        EXPECT_EQ(check->outcome.rfind(e.outcome, 0), 0u) << e.origin << ": " << check->outcome;
        EXPECT_NE(check->outcome.find(e.why), std::string::npos) << e.origin << ": " << check->outcome;
    }

    TokenListingMap.clear();
    thePKCS11Manager.GetTokenListingName();
    EXPECT_EQ(TokenListingMap, (ProviderMap{{L"TRUST KEY CSP V1.0", good.wstring()}}));
    // Neither the check, the listing nor p11-kit ever loaded a refused library.
    EXPECT_TRUE(Loaded(good));
    EXPECT_FALSE(Loaded(groupWritable));
    EXPECT_FALSE(Loaded(given));
}

// p11-kit reads every file of its folders, whatever its name: each is
// judged, and one that others can write or that is no regular file (a FIFO,
// which opening would wait on) is refused, never read.
TEST_F(TrustFixture, P11KitNeverReadsAFileThatWasNotChecked)
{
    const fs::path good = Module("good", "libwdpkcs.so", 0755);
    P11Kit("trusted", good, "TRUST KEY CSP V1.0");
    const fs::path other = Module("other", "libcryptoid_pkcs11.so", 0755);
    const fs::path notes = sources.p11kit() / "modules" / "notes.txt";
    std::ofstream(notes) << "module: " << other.string() << "\nx-quillet-provider: mToken CryptoID CSP\n";
    ASSERT_EQ(::chmod(notes.c_str(), 0666), 0);
    // Opening it would wait for a writer.
    ASSERT_EQ(::mkfifo((sources.p11kit() / "modules" / "pipe.module").c_str(), 0644), 0);

    TokenListingMap.clear();
    thePKCS11Manager.GetTokenListingName();
    EXPECT_EQ(TokenListingMap, (ProviderMap{{L"TRUST KEY CSP V1.0", good.wstring()}}));
    EXPECT_FALSE(Loaded(other));
}
