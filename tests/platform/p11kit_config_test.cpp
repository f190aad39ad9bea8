// The registered modules as this program reads p11-kit's configuration,
// against p11-kit's own reading of the same files: the same modules, the
// same libraries and the same options, whatever the files hold.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#define P11_KIT_FUTURE_UNSTABLE_API 1
#include <p11-kit/p11-kit.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileTrust.h"
#include "platform/FileTrustOwner_unix.h"
#include "platform/P11KitConfig.h"
#include "platform/P11KitModules.h"
#include "tests/support/TempDir.h"

using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

struct Module {
    std::string name;
    std::string path;  // empty: no library (a remote module)
    std::optional<std::string> provider;
    bool operator==(const Module&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Module& m)
{
    return out << "{" << m.name << ", \"" << m.path << "\", " << (m.provider ? "\"" + *m.provider + "\"" : "none")
               << "}";
}

struct Reading {
    bool available = false;
    std::vector<Module> modules;
    std::string message;
    std::vector<std::string> refusedLibraries;  // own reading: libraries judged and refused
};

// After a failed load (a critical module that did not load) p11-kit keeps
// the configuration it read and would answer the next load from it; ending
// its registered modules makes it read the files again.
void ForgetP11KitState()
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    p11_kit_finalize_registered();
#pragma GCC diagnostic pop
}

// p11-kit's own reading of the configuration at dir: the modules it loads
// (managed, as p11-kit hands them to its users, remote ones included; none
// is initialised), and what it said about a library it could not load.
Reading P11KitReading(const fs::path& dir)
{
    // p11-kit keeps the pointers.
    static std::string conf, userConf, package, system, user;
    conf = (dir / "pkcs11.conf").string();
    userConf = (dir / "user-pkcs11.conf").string();
    package = (dir / "modules").string();
    system = (dir / "system-modules").string();
    user = (dir / "user-modules").string();
    p11_kit_override_system_files(conf.c_str(), userConf.c_str(), package.c_str(), system.c_str(), user.c_str());
    p11_kit_be_quiet();
    // p11-kit judges enable-in and disable-in for the name the program
    // judges them for, whatever this executable is called.
    p11_kit_set_progname(QuilletP11KitProgramName);
    Reading reading;
    CK_FUNCTION_LIST** modules = p11_kit_modules_load(nullptr, 0);
    if (const char* said = p11_kit_message())
        reading.message = said;
    if (!modules) {
        ForgetP11KitState();
        return reading;
    }
    reading.available = true;
    for (CK_FUNCTION_LIST** m = modules; *m; ++m) {
        Module module;
        char* name = p11_kit_module_get_name(*m);
        char* path = p11_kit_module_get_filename(*m);
        char* provider = p11_kit_config_option(*m, QuilletProviderOption);
        module.name = name ? name : "";
        module.path = path ? path : "";
        if (provider)
            module.provider = provider;
        std::free(name);
        std::free(path);
        std::free(provider);
        reading.modules.push_back(std::move(module));
    }
    p11_kit_modules_release(modules);
    return reading;
}

Reading OwnReading(const fs::path& dir)
{
    const P11KitListing listing = RegisteredP11KitModules(P11KitPaths::Under(dir));
    Reading reading;
    reading.available = listing.available;
    reading.message = listing.message;
    for (const P11KitModule& m : listing.modules)
        reading.modules.push_back({m.name, m.path, m.providerOption});
    // Only a library that is no file at all is refused here: its path is
    // compared with the one p11-kit tried.
    const std::string prefix = "the library it names: \"";
    for (const RefusedP11KitModule& r : listing.refused) {
        const std::size_t end = r.why.find("\" is not a regular file");
        if (r.why.rfind(prefix, 0) == 0 && end != std::string::npos)
            reading.refusedLibraries.push_back(r.why.substr(prefix.size(), end - prefix.size()));
        else
            ADD_FAILURE() << "refused " << r.name << ": " << r.why;
    }
    return reading;
}

// Compares the two readings of one configuration: equal modules, except
// that a library p11-kit could not load is left out by p11-kit, which then
// names the path it tried.
void ExpectSameReading(const Reading& own, const Reading& p11kit)
{
    ASSERT_EQ(own.available, p11kit.available) << "own: " << own.message << "; p11-kit: " << p11kit.message;
    std::vector<Module> loadable;
    for (const std::string& path : own.refusedLibraries)
        EXPECT_EQ(p11kit.message.rfind("couldn't load module: " + path + ": ", 0), 0u)
            << path << " / p11-kit said: " << p11kit.message;
    for (const Module& m : own.modules) {
        struct stat st {};
        if (m.path.empty() || ::stat(m.path.c_str(), &st) == 0) {
            loadable.push_back(m);
            continue;
        }
        // p11-kit tried this path and said so (its last message).
        EXPECT_EQ(p11kit.message.rfind("couldn't load module: " + m.path + ": ", 0), 0u)
            << m << " / p11-kit said: " << p11kit.message;
    }
    EXPECT_EQ(loadable, p11kit.modules);
}

struct File {
    const char* folder;  // "modules" (package), "system-modules" or the global "."
    std::string name;
    std::string text;
};

struct Case {
    const char* what;
    std::vector<File> files;
};

class P11KitConfigFixture : public ::testing::Test {
protected:
    TempDir dir{"p11kit-config"};
    fs::path libA, libB;
    int cases = 0;

    void SetUp() override
    {
        SetTrustedOwner(::geteuid());  // the files below are this test's
        fs::create_directories(dir.path() / "libs");
        libA = dir.path() / "libs" / "liba.so";
        libB = dir.path() / "libs" / "libb.so";
        fs::copy_file(FAULTP11_MODULE, libA);
        fs::copy_file(FAULTP11_MODULE, libB);
    }
    void TearDown() override { ResetTrustedOwner(); }

    std::string Filled(std::string text) const
    {
        for (auto [mark, value] : {std::pair<std::string, std::string>{"@A@", libA.string()},
                                   {"@B@", libB.string()},
                                   {"@PROG@", std::string(QuilletP11KitProgramName)}}) {
            for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
                text.replace(at, mark.size(), value);
        }
        return text;
    }

    // A configuration directory of its own for the case.
    fs::path Write(const Case& c)
    {
        const fs::path config = dir.path() / ("case" + std::to_string(++cases));
        for (const char* folder : {"modules", "system-modules", "user-modules"})
            fs::create_directories(config / folder);
        for (const File& f : c.files) {
            const fs::path file = config / f.folder / f.name;
            std::ofstream(file, std::ios::binary) << Filled(f.text);
            ::chmod(file.c_str(), 0644);
        }
        return config;
    }
};

}  // namespace

TEST_F(P11KitConfigFixture, ModuleFilesReadAsP11KitReadsThem)
{
    const std::string prog = std::string(QuilletP11KitProgramName);
    ASSERT_FALSE(prog.empty());
    const Case cases[] = {
        {"plain", {{"modules", "a.module", "module: @A@\nx-quillet-provider: TRUST KEY CSP V1.0\n"}}},
        {"a repeated key: the last value counts", {{"modules", "a.module", "module: @A@\nmodule: @B@\n"}}},
        {"repeated option", {{"modules", "a.module", "module: @A@\nx-quillet-provider: A\nx-quillet-provider: B\n"}}},
        {"vertical tab before the key", {{"modules", "a.module", "module: @A@\n\vmodule: @B@\n"}}},
        {"form feed before the key", {{"modules", "a.module", "module: @A@\n\fmodule: @B@\n"}}},
        {"white space of every kind around key and value",
         {{"modules", "a.module", " \t\v\f\rmodule \t\v\f\r: \t\v\f\r@B@ \t\v\f\r\nx-quillet-provider:\v P \f\n"}}},
        {"value cut at a NUL", {{"modules", "a.module", "module: @A@\0.bak\n"s}}},
        {"key cut at a NUL", {{"modules", "a.module", "module\0x: @A@\n"s}}},
        {"comments", {{"modules", "a.module", "# module: @B@\nmodule: @A@\n  \t# module: @B@\n#x-quillet-provider: X\n"}}},
        {"carriage returns and line feeds", {{"modules", "a.module", "module: @A@\r\nx-quillet-provider: P\r\n\r\n"}}},
        {"carriage return alone does not end a line", {{"modules", "a.module", "module: @A@\rmodule: @B@\n"}}},
        {"no final line feed", {{"modules", "a.module", "module: @A@\nx-quillet-provider: TRUST KEY CSP V1.0"}}},
        {"a colon in the value", {{"modules", "a.module", "module: @A@\nx-quillet-provider: a: b\n"}}},
        {"remote module", {{"modules", "r.module", "remote: unix:path=/nonexistent/quillet\nmodule: @A@\n"}}},
        {"remote module of a kind p11-kit does not know", {{"modules", "r.module", "remote: tcp:127.0.0.1:1\n"}}},
        {"relative name", {{"modules", "a.module", "module: quillet-no-such-module.so\n"}}},
        {"relative name with a folder and a slash at the end", {{"modules", "a.module", "module: x/y.so//\n"}}},
        {"empty name", {{"modules", "a.module", "module:\n"}}},
        {"no module key", {{"modules", "a.module", "x-quillet-provider: P\n"}}},
        {"enabled in this program", {{"modules", "a.module", "module: @A@\nenable-in: other, @PROG@\n"}}},
        {"enabled elsewhere only", {{"modules", "a.module", "module: @A@\nenable-in: x@PROG@,other\n"}}},
        {"disabled in this program", {{"modules", "a.module", "module: @A@\ndisable-in: other\t@PROG@\n"}}},
        {"disabled elsewhere", {{"modules", "a.module", "module: @A@\ndisable-in: @PROG@x\n"}}},
        {"enable-in and disable-in", {{"modules", "a.module", "module: @A@\ndisable-in: @PROG@\nenable-in: @PROG@\n"}}},
        {"system file over the package's",
         {{"system-modules", "m.module", "x-quillet-provider: TRUST KEY CSP V1.0\n"},
          {"modules", "m.module", "module: @A@\nx-quillet-provider: mToken CryptoID CSP\n"}}},
        {"system file's library over the package's",
         {{"system-modules", "m.module", "module: @B@\n"}, {"modules", "m.module", "module: @A@\n"}}},
        {"a file name of another form", {{"modules", "notes.txt", "module: @A@\n"}}},
        {"priority, then name",
         {{"modules", "a.module", "module: @A@\n"}, {"modules", "b.module", "module: @B@\npriority: 5\n"}}},
        {"a line without a colon", {{"modules", "a.module", "module @A@\n"}}},
        {"a section", {{"modules", "a.module", "[section]\nmodule: @A@\n"}}},
        {"a PEM block", {{"modules", "a.module", "module: @A@\n-----BEGIN X-----\nabc\n-----END X-----\n"}}},
        {"a PEM block after white space is a line without a colon", {{"modules", "a.module", " -----BEGIN X\n"}}},
        {"empty file", {{"modules", "a.module", ""}}},
        {"global configuration", {{".", "pkcs11.conf", "user-config: only\n"}, {"modules", "a.module", "module: @A@\n"}}},
        {"broken global configuration", {{".", "pkcs11.conf", "user-config: sometimes\n"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path config = Write(c);
        ExpectSameReading(OwnReading(config), P11KitReading(config));
    }
}

// The first module line names a library only root can change, a later one a
// library anyone can write: p11-kit would load the later one, so that is
// the one judged, and nothing of it is loaded.
TEST_F(P11KitConfigFixture, TheLibraryJudgedIsTheOneP11KitWouldLoad)
{
    ::chmod(libB.c_str(), 0666);
    for (const char* text : {"module: @A@\nmodule: @B@\n", "\vmodule: @B@\n", "module: @A@\n\fmodule:\v@B@\v\n"}) {
        const fs::path config = Write({"", {{"modules", "x.module", text}}});
        const P11KitListing listing = RegisteredP11KitModules(P11KitPaths::Under(config));
        EXPECT_TRUE(listing.modules.empty());
        ASSERT_EQ(listing.refused.size(), 1u);
        EXPECT_EQ(listing.refused[0].why, "the library it names: \"" + libB.string() + "\" is writable by others");
    }
}
