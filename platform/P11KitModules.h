#pragma once
// The PKCS#11 modules registered with p11-kit (system and user module
// configuration), read through libp11-kit itself. Vendors' Linux packages
// often register their module there; a module file may also carry the
// option `x-quillet-provider: <provider name>`, so that one file registers a
// vendor module for p11-kit and names the provider it belongs to.
//
// Reading the list loads each enabled module's library (p11-kit needs it to
// hand out the module) but initialises none of them.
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

struct P11KitListing {
    bool available = false;             // p11-kit answered at all
    std::vector<P11KitModule> modules;  // modules that loaded, in p11-kit's order
    // What p11-kit said while loading, e.g. about a module whose library does
    // not load (p11-kit leaves such modules out and keeps only its last
    // message); empty when it said nothing.
    std::string message;
};

P11KitListing RegisteredP11KitModules();

// Test seam: read p11-kit's configuration from directory instead of the
// system's and the user's: <directory>/pkcs11.conf and the module files in
// <directory>/modules. p11-kit keeps the setting for the rest of the process.
void UseP11KitConfigDirectory(const std::filesystem::path& directory);
