#pragma once
// Provider sources of the test's own: an empty provider registry directory,
// a p11-kit configuration directory (module files written by the test) and
// an empty vendor table, so that nothing this machine has installed shows up.
// They are the locations of thePKCS11Manager while the kit lives, so that the
// provider listing and the window look there too.
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/P11KitModules.h"
#include "providers/ProviderLocations.h"
#include "providers/ProviderSources.h"
#include "providers/VendorModules.h"
#include "tests/support/TempDir.h"
#include "token/Pkcs11Manager.h"

namespace sourcestest {

namespace fs = std::filesystem;

class IsolatedSources {
public:
    IsolatedSources()
    {
        fs::create_directories(p11kit() / "modules");
        fs::create_directories(registry());
        ProviderLocations& own = locations();
        own.registry = registry();
        own.p11kit = P11KitPaths::Under(p11kit());
        own.vendors.clear();
    }
    ~IsolatedSources() { thePKCS11Manager.locations = ProviderLocations{}; }
    IsolatedSources(const IsolatedSources&) = delete;
    IsolatedSources& operator=(const IsolatedSources&) = delete;

    fs::path p11kit() const { return dir_.path() / "p11kit"; }
    fs::path registry() const { return dir_.path() / "registry"; }

    // A p11-kit module file <name>.module.
    fs::path WriteP11KitModule(const std::string& name, const std::string& module,
                               const std::optional<std::string>& provider = std::nullopt)
    {
        fs::path file = p11kit() / "modules" / (name + ".module");
        std::ofstream out(file);
        out << "module: " << module << "\n";
        if (provider)
            out << QuilletProviderOption << ": " << *provider << "\n";
        return file;
    }

    // An administrator's provider entry.
    void WriteRegistryEntry(const std::string& fileStem, const std::string& name, const std::string& imagePath)
    {
        std::ofstream(registry() / (fileStem + ".provider")) << "Name=" << name << "\nImage Path=" << imagePath << "\n";
    }

    // <dir>/files/<subdir>/<file> as a link to target; returns its path.
    fs::path Link(const std::string& subdir, const std::string& file, const fs::path& target)
    {
        fs::path at = dir_.path() / "files" / subdir;
        fs::create_directories(at);
        fs::create_symlink(target, at / file);
        return at / file;
    }
    // <dir>/files/<subdir>/<file> holding text.
    fs::path TextFile(const std::string& subdir, const std::string& file, const std::string& text)
    {
        fs::path at = dir_.path() / "files" / subdir;
        fs::create_directories(at);
        std::ofstream(at / file) << text;
        return at / file;
    }
    fs::path Directory(const std::string& subdir) const { return dir_.path() / "files" / subdir; }

    // The locations the listing and the check are given.
    ProviderLocations& locations() { return thePKCS11Manager.locations; }

private:
    TempDir dir_{"sources"};
};

}  // namespace sourcestest
