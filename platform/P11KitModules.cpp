#include "platform/P11KitModules.h"

// p11-kit declares its override of the configuration paths only for callers
// that accept its unstable interface; the function itself is exported.
#define P11_KIT_FUTURE_UNSTABLE_API 1
#include <p11-kit/p11-kit.h>

#include <stdlib.h>
#include <unistd.h>
#include <pwd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/FileTrust.h"

namespace {

struct FreeText {
    void operator()(char* text) const { std::free(text); }
};
using OwnedText = std::unique_ptr<char, FreeText>;

struct ReleaseModules {
    void operator()(CK_FUNCTION_LIST** modules) const { p11_kit_modules_release(modules); }
};
using ModuleList = std::unique_ptr<CK_FUNCTION_LIST*, ReleaseModules>;

std::string Text(const OwnedText& text)
{
    return text ? std::string(text.get()) : std::string();
}

std::string Trimmed(std::string text)
{
    const char* space = " \t\r\n";
    text.erase(0, text.find_first_not_of(space));
    text.erase(text.find_last_not_of(space) + 1);
    return text;
}

// p11-kit's module registry is process-wide and not safe to load from two
// threads at once through this path.
std::mutex g_lock;

namespace fs = std::filesystem;

// The files p11-kit reads: its configuration and three module folders, as
// p11-kit itself is built (Debian's paths) or as the test seam sets them.
struct ConfigPaths {
    std::string systemConf = "/etc/pkcs11/pkcs11.conf";
    std::string userConf = "~/.config/pkcs11/pkcs11.conf";
    std::string packageModules = "/usr/share/p11-kit/modules";
    std::string systemModules = "/etc/pkcs11/modules";
    std::string userModules = "~/.config/pkcs11/modules";
};
ConfigPaths g_paths;  // under g_lock

// A module file is at most this large; larger ones are refused unread.
constexpr std::uintmax_t MaxModuleFileBytes = 64 * 1024;

// "~/" as p11-kit expands it: HOME, else the password database.
fs::path Expanded(const std::string& path)
{
    if (!path.starts_with("~/"))
        return path;
    std::string home;
    if (const char* env = std::getenv("HOME"); env && *env)
        home = env;
    else if (const passwd* user = ::getpwuid(::getuid()))
        home = user->pw_dir ? user->pw_dir : "";
    return fs::path(home) / path.substr(2);
}

// The library a module file names ("module: ..."), as p11-kit resolves a
// relative name; empty when it names none (a remote module).
fs::path NamedLibrary(const std::string& text)
{
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = Trimmed(text.substr(at, end - at));
        at = end + 1;
        if (line.empty() || line.front() == '#')
            continue;
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos || Trimmed(line.substr(0, colon)) != "module")
            continue;
        const std::string value = Trimmed(line.substr(colon + 1));
        if (value.empty())
            return {};
        return value.front() == '/' ? fs::path(value) : fs::path(QUILLET_P11KIT_MODULE_PATH) / value;
    }
    return {};
}

// One module folder as checked: the module files that passed (name and
// the text read) and those refused.
struct CheckedFolder {
    std::vector<std::pair<std::string, std::string>> passed;
    std::vector<RefusedP11KitModule> refused;
    // p11-kit may read the folder itself: only trusted owners can change it
    // (platform/FileTrust.h), and everything p11-kit would read in it (each
    // entry but a folder) is a module file that passed.
    bool readableAsIs = true;
};

CheckedFolder CheckModuleFolder(const fs::path& folder, TrustScope scope)
{
    CheckedFolder checked;
    checked.readableAsIs = OnlyTrustedOwnersCanChange(folder, scope);
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        // p11-kit passes over a missing folder, not an unreadable one.
        if (ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
            checked.readableAsIs = false;
        return checked;
    }
    for (const auto& item : it) {
        const fs::path file = item.path();
        const std::string fileName = file.filename().string();
        // p11-kit passes over folders (not links to them) and reads
        // everything else; only module files are ever copied.
        if (fs::is_directory(fs::symlink_status(file, ec)))
            continue;
        if (!fileName.ends_with(".module") || !fs::is_regular_file(file, ec)) {
            checked.readableAsIs = false;
            continue;
        }
        RefusedP11KitModule refusal{fileName.substr(0, fileName.size() - 7), file, {}};
        refusal.why = UntrustedReason(file, scope);
        std::string text;
        if (refusal.why.empty()) {
            if (fs::file_size(file, ec) > MaxModuleFileBytes || ec) {
                refusal.why = "\"" + file.string() + "\" is larger than a module file can be";
            } else {
                std::ifstream in(file, std::ios::binary);
                text.assign(std::istreambuf_iterator<char>(in), {});
                const fs::path library = NamedLibrary(text);
                if (!library.empty())
                    refusal.why = UntrustedReason(library, scope);
                if (!refusal.why.empty())
                    refusal.why = "the library it names: " + refusal.why;
            }
        }
        if (!refusal.why.empty()) {
            checked.refused.push_back(std::move(refusal));
            checked.readableAsIs = false;
            continue;
        }
        checked.passed.emplace_back(fileName, std::move(text));
    }
    return checked;
}

// Writes the module files that passed in folders[i] to copies[i]. p11-kit
// merges a module file into an earlier folder's file of the same name, so a
// refused file also takes that one out of the earlier copies: nothing is
// loaded that its last file did not say.
void WriteCopies(const std::vector<const CheckedFolder*>& folders, const std::vector<fs::path>& copies)
{
    for (std::size_t i = 0; i < folders.size(); ++i) {
        fs::create_directories(copies[i]);
        for (const auto& entry : folders[i]->passed) {
            // Named copies: clang 14 cannot capture a structured binding in a lambda.
            const auto& fileName = entry.first;
            const auto& text = entry.second;
            auto refusedIn = [&](const CheckedFolder* later) {
                return std::any_of(later->refused.begin(), later->refused.end(),
                                   [&](const RefusedP11KitModule& r) { return r.file.filename() == fileName; });
            };
            const bool refusedLater = std::any_of(folders.begin() + i + 1, folders.end(), refusedIn);
            if (!refusedLater)
                std::ofstream(copies[i] / fileName, std::ios::binary) << text;
        }
    }
}

// A private folder, removed with everything in it when it goes.
class PrivateFolder {
public:
    PrivateFolder()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/quillet-p11kit-XXXXXX";
        if (::mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~PrivateFolder()
    {
        std::error_code ec;
        if (!path_.empty())
            fs::remove_all(path_, ec);
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

}  // namespace

P11KitListing RegisteredP11KitModules()
{
    std::lock_guard guard(g_lock);
    P11KitListing listing;
    // p11-kit loads every library its module files name: they are checked
    // first, and p11-kit reads either the folders themselves, when nothing
    // in them was refused and only trusted owners can change them (the usual
    // case), or else private copies of the files that passed.
    std::vector<CheckedFolder> checked;
    std::vector<fs::path> folders = {Expanded(g_paths.packageModules), Expanded(g_paths.systemModules)};
    // As p11-kit: no user's module files in a program running as root.
    const bool userModules = ::getuid() != 0;
    if (userModules)
        folders.push_back(Expanded(g_paths.userModules));
    try {
        for (std::size_t i = 0; i < folders.size(); ++i)
            checked.push_back(CheckModuleFolder(folders[i], i < 2 ? TrustScope::System : TrustScope::User));
    } catch (const std::exception& error) {
        listing.message = std::string("the module files could not be checked: ") + error.what();
        return listing;
    }
    for (CheckedFolder& folder : checked)
        for (RefusedP11KitModule& refused : folder.refused)
            listing.refused.push_back(std::move(refused));
    const bool asIs =
        std::all_of(checked.begin(), checked.end(), [](const CheckedFolder& f) { return f.readableAsIs; });

    std::optional<PrivateFolder> copies;
    std::vector<fs::path> read = folders;
    if (!asIs) {
        copies.emplace();
        if (copies->path().empty()) {
            listing.message = "no private folder for the checked module files could be made";
            return listing;
        }
        read = {copies->path() / "package", copies->path() / "system", copies->path() / "user"};
        std::vector<const CheckedFolder*> order;
        for (const CheckedFolder& folder : checked)
            order.push_back(&folder);
        try {
            WriteCopies(order, read);
        } catch (const std::exception& error) {
            listing.message = std::string("the module files could not be checked: ") + error.what();
            return listing;
        }
    } else if (!userModules) {
        // Below a device, nothing can exist: p11-kit finds no user folder.
        read.push_back("/dev/null/no-user-modules");
    }
    // p11-kit keeps the pointers: the texts live as long as the process.
    static std::string systemConf, userConf, packageRead, systemRead, userRead;
    systemConf = g_paths.systemConf;
    userConf = g_paths.userConf;
    packageRead = read[0].string();
    systemRead = read[1].string();
    userRead = read[2].string();
    p11_kit_override_system_files(systemConf.c_str(), userConf.c_str(), packageRead.c_str(), systemRead.c_str(),
                                  userRead.c_str());
    // Unmanaged: the raw modules, not initialised; p11-kit's messages stay
    // with us instead of going to standard error.
    p11_kit_be_quiet();
    ModuleList modules(p11_kit_modules_load(nullptr, P11_KIT_MODULE_UNMANAGED));
    if (const char* said = p11_kit_message())
        listing.message = said;
    if (!modules)
        return listing;
    listing.available = true;
    for (CK_FUNCTION_LIST** m = modules.get(); *m; ++m) {
        P11KitModule module;
        module.name = Text(OwnedText(p11_kit_module_get_name(*m)));
        module.path = Text(OwnedText(p11_kit_module_get_filename(*m)));
        OwnedText option(p11_kit_config_option(*m, QuilletProviderOption));
        if (option)
            module.providerOption = Trimmed(option.get());
        listing.modules.push_back(std::move(module));
    }
    return listing;
}

std::filesystem::path P11KitUserModulesFolder()
{
    std::lock_guard guard(g_lock);
    return Expanded(g_paths.userModules);
}

void UseP11KitConfigDirectory(const std::filesystem::path& directory)
{
    std::lock_guard guard(g_lock);
    g_paths.systemConf = (directory / "pkcs11.conf").string();
    g_paths.userConf = (directory / "user-pkcs11.conf").string();
    g_paths.packageModules = (directory / "modules").string();
    g_paths.systemModules = (directory / "system-modules").string();
    g_paths.userModules = (directory / "user-modules").string();
}
