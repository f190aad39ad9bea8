#include "fuzz/P11KitConfigTarget.h"

#define P11_KIT_FUTURE_UNSTABLE_API 1
#include <p11-kit/p11-kit.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "platform/FileTrust.h"
#include "platform/FileTrustOwner_unix.h"
#include "platform/P11KitModules.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* Target = "p11-kit config";
constexpr std::string_view Separator = "\n%%%\n";

// A directory of this process's own, removed at exit.
const fs::path& Directory()
{
    static const fs::path directory = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quillet-fuzz-p11kit.XXXXXX";
        if (!::mkdtemp(pattern.data()))
            FuzzBroken(Target, "cannot create the configuration directory (harness)");
        std::atexit([] { std::error_code ec; fs::remove_all(Directory(), ec); });
        return fs::path(pattern);
    }();
    return directory;
}

void Write(const fs::path& file, std::string_view text)
{
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    ::chmod(file.c_str(), 0644);
}

// Writes the input's files; the global file only when the input has one.
void WriteFiles(std::string_view input)
{
    const fs::path& dir = Directory();
    std::error_code ec;
    fs::remove_all(dir / "modules", ec);
    fs::remove_all(dir / "system-modules", ec);
    fs::remove(dir / "pkcs11.conf", ec);
    fs::create_directories(dir / "modules");
    fs::create_directories(dir / "system-modules");
    const char* files[] = {"modules/fuzz.module", "system-modules/fuzz.module", "pkcs11.conf"};
    for (std::size_t index = 0; index < 3; ++index) {
        const std::size_t end = index < 2 ? std::min(input.find(Separator), input.size()) : input.size();
        Write(dir / files[index], input.substr(0, end));
        if (end == input.size())
            return;
        input.remove_prefix(end + Separator.size());
    }
}

// The files are this process's: their owner counts as root while the input runs.
struct OwnFilesTrusted {
    OwnFilesTrusted() { SetTrustedOwner(::geteuid()); }
    ~OwnFilesTrusted() { ResetTrustedOwner(); }
    OwnFilesTrusted(const OwnFilesTrusted&) = delete;
    OwnFilesTrusted& operator=(const OwnFilesTrusted&) = delete;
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

struct P11KitModuleSeen {
    std::string name, path;
    std::optional<std::string> provider;
};

}  // namespace

void RunP11KitConfigInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // A remote module's command ("remote: |command") is p11-kit's to run.
    if (input.find("remote") != std::string_view::npos && input.find('|') != std::string_view::npos)
        return;
    WriteFiles(input);
    const fs::path& dir = Directory();
    const OwnFilesTrusted trusted;

    const P11KitListing own = RegisteredP11KitModules(P11KitPaths::Under(dir));

    // p11-kit keeps the pointers.
    static const std::string conf = (dir / "pkcs11.conf").string(), userConf = (dir / "user-pkcs11.conf").string(),
                             package = (dir / "modules").string(), system = (dir / "system-modules").string(),
                             user = (dir / "user-modules").string();
    p11_kit_override_system_files(conf.c_str(), userConf.c_str(), package.c_str(), system.c_str(), user.c_str());
    p11_kit_be_quiet();
    // p11-kit judges enable-in and disable-in for the name the program
    // judges them for, whatever this executable is called.
    p11_kit_set_progname(QuilletP11KitProgramName);
    CK_FUNCTION_LIST** modules = p11_kit_modules_load(nullptr, 0);  // managed: remote modules too
    const std::string said = p11_kit_message() ? p11_kit_message() : "";
    std::optional<P11KitModuleSeen> seen;
    if (modules && *modules) {
        char* name = p11_kit_module_get_name(*modules);
        char* path = p11_kit_module_get_filename(*modules);
        char* provider = p11_kit_config_option(*modules, QuilletProviderOption);
        seen = P11KitModuleSeen{name ? name : "", path ? path : "", {}};
        if (provider)
            seen->provider = provider;
        std::free(name);
        std::free(path);
        std::free(provider);
        if (modules[1])
            FuzzBroken(Target, "p11-kit used two modules of one name (harness)");
    }
    const bool p11kitRead = modules != nullptr;
    if (modules)
        p11_kit_modules_release(modules);
    else
        ForgetP11KitState();

    // A module marked critical whose library p11-kit cannot load makes
    // p11-kit give up every module: a failure of loading, not of reading.
    if (own.available && !p11kitRead && own.modules.size() <= 1 &&
        said == "aborting initialization because module 'fuzz' was marked as critical")
        return;
    if (own.available != p11kitRead) {
        std::fprintf(stderr, "own: %s; p11-kit: %s\n", own.message.c_str(), said.c_str());
        FuzzBroken(Target, "the configuration is readable for one reader only");
    }
    if (!p11kitRead)
        return;
    // A module refused for its owner or permissions is not compared.
    if (!own.refused.empty())
        return;
    if (own.modules.size() > 1)
        FuzzBroken(Target, "the program used two modules of one name");
    if (own.modules.empty()) {
        if (seen)
            FuzzBroken(Target, "p11-kit uses a module the program does not");
        if (said.rfind("couldn't load module: ", 0) == 0)
            FuzzBroken(Target, "p11-kit tried a library the program names not");
        return;
    }
    const P11KitModule& mine = own.modules.front();
    if (!seen && mine.path.empty()) {
        // A remote module whose virtual socket address p11-kit cannot parse.
        if (said.rfind("failed to parse vsock address", 0) != 0)
            FuzzBroken(Target, "p11-kit left out a remote module the program lists");
        return;
    }
    if (!seen) {
        // p11-kit could not load the library: it names the path it tried.
        const std::string tried = "module: " + mine.path + ": ";
        if (mine.path.empty() || said.find(tried) == std::string::npos) {
            std::fprintf(stderr, "own: \"%s\"; p11-kit said: %s\n", mine.path.c_str(), said.c_str());
            FuzzBroken(Target, "p11-kit left out a module the program uses, for another library");
        }
        return;
    }
    if (seen->name != mine.name || seen->path != mine.path || seen->provider != mine.providerOption) {
        std::fprintf(stderr, "own: %s \"%s\" %s; p11-kit: %s \"%s\" %s\n", mine.name.c_str(), mine.path.c_str(),
                     mine.providerOption.value_or("(none)").c_str(), seen->name.c_str(), seen->path.c_str(),
                     seen->provider.value_or("(none)").c_str());
        FuzzBroken(Target, "the program and p11-kit read the module differently");
    }
}
