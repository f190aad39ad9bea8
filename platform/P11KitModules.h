#pragma once
// The PKCS#11 modules registered with p11-kit (system and user module
// configuration). Vendors' Linux packages often register their module there;
// a module file may also carry the option `x-quillet-provider: <provider
// name>`, so that one file registers a vendor module for p11-kit and names
// the provider it belongs to.
//
// The configuration is read here exactly as p11-kit 0.24 reads it
// (platform/P11KitConfig.h), without p11-kit: p11-kit would load every
// registered library to hand out its module, and a library that crashes or
// blocks while loading would take the program with it. Nothing is loaded
// here; the provider listing loads only the libraries of modules that name
// a supported provider, through the program's own guarded loader.
//
// Each module file is judged before it is read, and read from the
// descriptor judged (platform/FileTrust.h): a file of the package or system
// folders, or a library it names, must belong to root; a user's own file,
// or a library it names, to that user or root; nobody else may write to it
// or to a folder on the way to it. A module any of whose files fails is
// refused whole.
//
// p11-kit is a Linux service: on Windows the listing is empty (available,
// no module, no message) and the user's module folder is an empty path.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The program name that `enable-in` and `disable-in` of a module file are
// judged against.
inline constexpr const char* QuilletP11KitProgramName = "quillet";

// The option a module file uses to name its provider.
inline constexpr const char* QuilletProviderOption = "x-quillet-provider";

struct P11KitModule {
    std::string name;                            // p11-kit's name: the .module file name without suffix
    std::string path;                            // the module library as p11-kit resolved it; empty when it has none
    std::optional<std::string> providerOption;   // the value of x-quillet-provider, when given
};

// A module file left out by the check above.
struct RefusedP11KitModule {
    std::string name;  // the file name without ".module"
    std::filesystem::path file;
    std::string why;   // e.g. "\"/etc/pkcs11/modules/x.module\" is writable by others"
};

struct P11KitListing {
    bool available = false;             // the configuration could be read
    std::vector<P11KitModule> modules;  // the modules p11-kit would use, in p11-kit's order
    // Why the configuration could not be read (then p11-kit itself would
    // use no module at all), e.g. a module file line without a colon; empty
    // when it could.
    std::string message;
    std::vector<RefusedP11KitModule> refused;  // in folder order: package, system, user
};

// The files p11-kit reads: its configuration and three module folders. By
// default those of p11-kit as Debian builds it ("~/" is the user's home, as
// p11-kit expands it); Under gives a folder's own, for a test or a fuzzer.
struct P11KitPaths {
    std::string systemConf = "/etc/pkcs11/pkcs11.conf";
    std::string userConf = "~/.config/pkcs11/pkcs11.conf";
    std::string packageModules = "/usr/share/p11-kit/modules";
    std::string systemModules = "/etc/pkcs11/modules";
    std::string userModules = "~/.config/pkcs11/modules";

    // <directory>/pkcs11.conf, <directory>/user-pkcs11.conf and the module
    // files in <directory>/modules (the package folder),
    // <directory>/system-modules and <directory>/user-modules.
    static P11KitPaths Under(const std::filesystem::path& directory);
};

P11KitListing RegisteredP11KitModules(const P11KitPaths& paths);

// The folder of the user's own module files, "~/" expanded.
std::filesystem::path P11KitUserModulesFolder(const P11KitPaths& paths);
