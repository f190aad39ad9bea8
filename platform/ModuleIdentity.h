#pragma once
// Which module file a module path reaches, so that one module reached
// through several paths (links, "." and "..") is taken for one: the provider
// listing tries it once, and a module stuck in a call is known by any path
// that leads to it.
#include <filesystem>
#include <string>

// A module path (wide text) as a path of this system.
std::filesystem::path ModulePathOf(const std::wstring& modulePath);

// The module file of a path with links and "." / ".." resolved; the path
// itself when it cannot be resolved.
std::filesystem::path ResolvedModulePath(const std::wstring& modulePath);

// Which file a module path reaches, as the loader tells libraries apart:
// device and inode (one stat, however many links lead there; on Windows the
// volume serial number and the file index); when the path reaches no file,
// its resolved form.
struct ModuleIdentity {
    unsigned long long device = 0, inode = 0;
    std::filesystem::path unreachable;
    auto operator<=>(const ModuleIdentity&) const = default;
};
ModuleIdentity IdentifyModule(const std::wstring& modulePath);
