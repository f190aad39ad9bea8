#include "platform/P11KitModules.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "platform/FileTrust.h"
#include "platform/P11KitConfig.h"

namespace fs = std::filesystem;

namespace {

// A module file is at most this large; larger ones are refused unread.
constexpr std::size_t MaxModuleFileBytes = 64 * 1024;

// "~/" as p11-kit expands it: $XDG_CONFIG_HOME for "~/.config", else HOME,
// else the password database.
fs::path Expanded(const std::string& path)
{
    if (path != "~" && !path.starts_with("~/"))
        return path;
    std::string rest = path.substr(1);
    while (!rest.empty() && rest.front() == '/')
        rest.erase(0, 1);
    if (rest == ".config" || rest.starts_with(".config/")) {
        if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
            return fs::path(xdg) / rest.substr(std::min<std::size_t>(rest.size(), 8));
    }
    std::string home;
    if (const char* env = std::getenv("HOME"); env && *env)
        home = env;
    else if (const passwd* user = ::getpwuid(::getuid()))
        home = user->pw_dir ? user->pw_dir : "";
    return fs::path(home) / rest;
}

// Why reading failed, for P11KitListing::message.
struct ReadError {
    std::string message;
};

// A configuration file p11-kit reads without a trust check of its own (the
// global pkcs11.conf: it only says whether the user's files count). Nothing
// when it is missing (or, when allowed, unreadable for want of access).
std::optional<P11KitOptions> ReadGlobalConfig(const fs::path& file, bool ignoreAccessDenied)
{
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) {
        if (errno == ENOENT || errno == ENOTDIR || (ignoreAccessDenied && (errno == EACCES || errno == EPERM)))
            return P11KitOptions{};
        throw ReadError{"couldn't open config file: " + file.string() + ": " + std::strerror(errno)};
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw ReadError{"couldn't open config file: " + file.string()};
    const auto text = ReadAll(fd.get(), MaxModuleFileBytes);
    if (!text)
        throw ReadError{"couldn't read config file: " + file.string()};
    P11KitParse parse = ParseP11KitConfig(*text);
    if (!parse.options)
        throw ReadError{file.string() + ": " + parse.error};
    return std::move(*parse.options);
}

enum class UserMode { None, Merge, Only };

UserMode ModeOf(const P11KitOptions& config, UserMode otherwise)
{
    const auto found = config.find("user-config");
    if (found == config.end())
        return otherwise;
    const std::string& mode = found->second;
    if (mode == "none")
        return UserMode::None;
    if (mode == "merge")
        return UserMode::Merge;
    if (mode == "only" || mode == "override")
        return UserMode::Only;
    throw ReadError{"invalid mode for 'user-config': " + mode};
}

// Whether p11-kit reads the user's files: not in a setuid program, not as
// root, not when P11_KIT_NO_USER_CONFIG is set, and as the configuration says.
UserMode UserConfigMode(const P11KitPaths& paths)
{
    const P11KitOptions system = *ReadGlobalConfig(paths.systemConf, false);
    UserMode mode = ModeOf(system, UserMode::Merge);
    if (mode != UserMode::None &&
        (::getauxval(AT_SECURE) != 0 || ::getuid() == 0 || ::secure_getenv("P11_KIT_NO_USER_CONFIG")))
        mode = UserMode::None;
    if (mode == UserMode::None)
        return mode;
    return ModeOf(*ReadGlobalConfig(Expanded(paths.userConf), true), mode);
}

// One module as read so far: its options merged over the folders, where
// its "module" value came from, and why it is refused (empty: it is not).
struct ModuleRead {
    P11KitOptions options;
    TrustScope moduleScope = TrustScope::System;
    fs::path file;  // the first file read for it
    std::string refused;
    fs::path refusedFile;
};

// Reads one module folder into modules, in the order of its entries, as
// p11-kit does; each file is judged (platform/FileTrust.h) before it is
// read, and read from the descriptor judged.
void ReadModuleFolder(const fs::path& folder, TrustScope scope, bool ignoreAccessDenied,
                      std::map<std::string, ModuleRead>& modules, std::vector<std::string>& order)
{
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
    if (!dir) {
        if (errno == ENOENT || errno == ENOTDIR || (ignoreAccessDenied && (errno == EACCES || errno == EPERM)))
            return;
        throw ReadError{"couldn't list directory: " + folder.string() + ": " + std::strerror(errno)};
    }
    while (const dirent* item = ::readdir(dir.get())) {
        const std::string fileName = item->d_name;
        const fs::path file = folder / fileName;
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0)
            throw ReadError{"couldn't stat path: " + file.string() + ": " + std::strerror(errno)};
        if (S_ISDIR(st.st_mode))
            continue;
        const std::string name = P11KitModuleName(fileName);
        ModuleRead& module = modules[name];
        if (std::find(order.begin(), order.end(), name) == order.end()) {
            order.push_back(name);
            module.file = file;
        }
        TrustedFile trusted = OpenTrustedFile(file, scope);
        std::string why = std::move(trusted.why);
        std::optional<std::string> text;
        if (why.empty() && trusted.fd) {
            text = ReadAll(trusted.fd.get(), MaxModuleFileBytes);
            if (!text)
                why = "\"" + file.string() + "\" is larger than a module file can be";
        }
        if (!why.empty()) {
            // Nothing of a module is used when any of its files is refused.
            if (module.refused.empty()) {
                module.refused = std::move(why);
                module.refusedFile = file;
            }
            continue;
        }
        if (!text)
            continue;  // gone since the folder was listed
        P11KitParse parse = ParseP11KitConfig(*text);
        if (!parse.options)
            throw ReadError{file.string() + ": " + parse.error};
        const bool hadModule = module.options.count("module") != 0;
        MergeP11KitDefaults(module.options, *parse.options);
        if (!hadModule && module.options.count("module"))
            module.moduleScope = scope;
    }
}

}  // namespace

P11KitListing RegisteredP11KitModules(const P11KitPaths& paths)
{
    P11KitListing listing;
    std::map<std::string, ModuleRead> modules;
    std::vector<std::string> order;  // names in the order first read
    try {
        const UserMode mode = UserConfigMode(paths);
        if (mode != UserMode::None)
            ReadModuleFolder(Expanded(paths.userModules), TrustScope::User, true, modules, order);
        if (mode != UserMode::Only) {
            ReadModuleFolder(paths.systemModules, TrustScope::System, false, modules, order);
            ReadModuleFolder(paths.packageModules, TrustScope::System, false, modules, order);
        }
    } catch (const ReadError& error) {
        // p11-kit itself would list no module at all.
        listing.message = error.message;
        return listing;
    } catch (const std::exception& error) {
        listing.message = std::string("the module files could not be read: ") + error.what();
        return listing;
    }
    listing.available = true;

    // Judged for this program whatever its file is called (a test program,
    // a renamed copy): a module file that says `enable-in: quillet` is meant
    // for it, as the module files that the token check writes say.
    const std::string program = QuilletP11KitProgramName;
    std::vector<std::pair<int, std::string>> sorted;  // (priority, name)
    for (const std::string& name : order) {
        ModuleRead& module = modules[name];
        if (module.refused.empty() && !P11KitModuleEnabled(module.options, program))
            continue;
        const bool remote = module.options.count("remote") != 0;
        if (module.refused.empty() && !remote && !module.options.count("module"))
            continue;  // p11-kit passes over a module without a library
        if (module.refused.empty() && remote && !P11KitRemoteKnown(module.options["remote"]))
            continue;  // and over a remote module of a kind it does not know
        if (module.refused.empty() && !remote) {
            const std::string library =
                P11KitLibraryPath(module.options["module"], QUILLET_P11KIT_MODULE_PATH);
            if (std::string why = UntrustedReason(library, module.moduleScope); !why.empty())
                module.refused = "the library it names: " + why;
        }
        if (!module.refused.empty()) {
            listing.refused.push_back({name, module.refusedFile.empty() ? module.file : module.refusedFile,
                                       module.refused});
            continue;
        }
        sorted.emplace_back(P11KitPriority(module.options), name);
    }
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first > b.first;
        return std::strcmp(a.second.c_str(), b.second.c_str()) < 0;
    });
    for (const auto& entry : sorted) {
        const P11KitOptions& options = modules[entry.second].options;
        P11KitModule module;
        module.name = entry.second;
        if (!options.count("remote"))
            module.path = P11KitLibraryPath(options.at("module"), QUILLET_P11KIT_MODULE_PATH);
        if (const auto provider = options.find(QuilletProviderOption); provider != options.end())
            module.providerOption = provider->second;
        listing.modules.push_back(std::move(module));
    }
    return listing;
}

fs::path P11KitUserModulesFolder(const P11KitPaths& paths)
{
    return Expanded(paths.userModules);
}
