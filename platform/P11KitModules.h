#pragma once
// The PKCS#11 modules registered with p11-kit (system and user module
// configuration), read through libp11-kit itself. Vendors' Linux packages
// often register their module there; a module file may also carry the
// option `x-quillet-provider: <provider name>`, so that one file registers a
// vendor module for p11-kit and names the provider it belongs to.
//
// Reading the list loads each enabled module's library (p11-kit needs it to
// hand out the module) but initialises none of them. Before p11-kit sees
// them, the module files and the libraries they name are checked
// (platform/FileTrust.h): a file of the package or system folders, or a
// library it names, must belong to root; a user's own file, or a library it
// names, to that user or root; and nobody else may write to it. Files that
// fail are refused and never loaded. When nothing was refused and only
// trusted owners can change the folders (the usual case), p11-kit reads the
// folders themselves; otherwise it reads private copies of the files that
// passed.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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
    bool available = false;             // p11-kit answered at all
    std::vector<P11KitModule> modules;  // modules that loaded, in p11-kit's order
    // What p11-kit said while loading, e.g. about a module whose library does
    // not load (p11-kit leaves such modules out and keeps only its last
    // message); empty when it said nothing.
    std::string message;
    std::vector<RefusedP11KitModule> refused;  // in folder order: package, system, user
};

P11KitListing RegisteredP11KitModules();

// The folder of the user's own module files, "~/" expanded:
// ~/.config/pkcs11/modules, or the test seam's <directory>/user-modules.
std::filesystem::path P11KitUserModulesFolder();

// Test seam: read p11-kit's configuration from directory instead of the
// system's and the user's: <directory>/pkcs11.conf and the module files in
// <directory>/modules (the package folder), <directory>/system-modules and
// <directory>/user-modules. The setting holds for the rest of the process.
void UseP11KitConfigDirectory(const std::filesystem::path& directory);
