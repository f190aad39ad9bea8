#include "platform/P11KitModules.h"

// p11-kit declares its override of the configuration paths only for callers
// that accept its unstable interface; the function itself is exported.
#define P11_KIT_FUTURE_UNSTABLE_API 1
#include <p11-kit/p11-kit.h>

#include <cstdlib>
#include <memory>
#include <mutex>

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

}  // namespace

P11KitListing RegisteredP11KitModules()
{
    std::lock_guard guard(g_lock);
    P11KitListing listing;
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

void UseP11KitConfigDirectory(const std::filesystem::path& directory)
{
    std::lock_guard guard(g_lock);
    // p11-kit keeps the pointers: the texts live as long as the process.
    static std::string systemConf, userConf, packageModules, systemModules, userModules;
    systemConf = (directory / "pkcs11.conf").string();
    userConf = (directory / "user-pkcs11.conf").string();
    packageModules = (directory / "modules").string();
    systemModules = (directory / "system-modules").string();
    userModules = (directory / "user-modules").string();
    p11_kit_override_system_files(systemConf.c_str(), userConf.c_str(), packageModules.c_str(),
                                  systemModules.c_str(), userModules.c_str());
}
