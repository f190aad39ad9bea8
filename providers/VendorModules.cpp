/*
 * Picks the rows of a vendor module table that hold an absolute path, and finds a module's
 * provider by its file name alone.
 */
#include "providers/VendorModules.h"

#include <filesystem>

std::vector<VendorModule> VendorInstallPaths(const std::vector<VendorModule>& table)
{
    std::vector<VendorModule> paths;
    for (const VendorModule& row : table)
        if (!row.module.empty() && row.module.front() == '/')
            paths.push_back(row);
    return paths;
}

std::wstring ProviderForModuleFile(const std::string& path, const std::vector<VendorModule>& table)
{
    const std::string file = std::filesystem::path(path).filename().string();
    if (file.empty())
        return {};
    // Only the last path part is compared, so "/x/libeToken.so" and "libeToken.so" both match; the
    // first matching row in table order wins.
    for (const VendorModule& row : table)
        if (std::filesystem::path(row.module).filename().string() == file)
            return row.provider;
    return {};
}
