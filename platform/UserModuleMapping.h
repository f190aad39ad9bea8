#pragma once
// A subscriber's own mapping of a registered PKCS#11 module to a provider
// name: a module file in the user's p11-kit module folder
// (P11KitUserModulesFolder of the p11-kit paths given, platform/P11KitModules.h)
// that names the module's library, the provider (x-quillet-provider) and
// "enable-in: quillet", so that no other program loads the module through
// it. No root is needed, and the registration of the module itself is left
// as it is.
//
// The file is marked as this program's by its first line; removing a mapping
// deletes only a file so marked.
//
// p11-kit is a Linux service: on Windows there are no mappings, and writing
// or removing one fails with "user module mappings are not available on
// Windows".
#include <filesystem>
#include <string>
#include <vector>

#include "platform/P11KitModules.h"

// The program name a mapping is enabled in.
inline constexpr const char* MappingProgramName = "quillet";

// The first line of every mapping file this program writes.
inline constexpr const char* MappingMarkerLine =
    "# Written by Quillet to map a token module to a provider, for Quillet only. Check Tokens > Remove mapping deletes it.";

// What the name of every mapping begins with.
inline constexpr const char* MappingNamePrefix = "quillet-";

// The p11-kit module name of the mapping of module moduleName ("softhsm2"
// gives "quillet-softhsm2"): a name of its own, so that the module's own
// registration is neither replaced nor merged with it.
std::string MappingNameFor(const std::string& moduleName);

struct UserModuleMapping {
    std::string name;  // p11-kit's name for it: the file name without ".module"
    std::filesystem::path file;
    std::string library;   // its module: line
    std::string provider;  // its x-quillet-provider: line
};

struct MappingOutcome {
    bool ok = false;
    std::string error;  // in plain words when not ok
    std::filesystem::path file;
};

// Writes the mapping of module moduleName (whose library p11-kit resolved to
// library) to provider. The folder is made (0700) when missing and must be
// the user's alone; the file is made new (never over an existing one),
// without following links, mode 0644, and appears complete or not at all.
MappingOutcome WriteUserModuleMapping(const P11KitPaths& paths, const std::string& moduleName,
                                      const std::string& library, const std::string& provider);

// Deletes the mapping file named mappingName, only when it is a plain file of
// this user that this program wrote.
MappingOutcome RemoveUserModuleMapping(const P11KitPaths& paths, const std::string& mappingName);

// The mapping files this program wrote in the user's module folder, by name.
std::vector<UserModuleMapping> UserModuleMappings(const P11KitPaths& paths);
