/*
 * Puts p11-kit's two configuration files and three module folders side by side in one folder;
 * nothing is created or checked on disk.
 */
#include "platform/P11KitModules.h"

namespace fs = std::filesystem;

P11KitPaths P11KitPaths::Under(const fs::path& directory)
{
    P11KitPaths paths;
    paths.systemConf = (directory / "pkcs11.conf").string();
    paths.userConf = (directory / "user-pkcs11.conf").string();
    paths.packageModules = (directory / "modules").string();
    paths.systemModules = (directory / "system-modules").string();
    paths.userModules = (directory / "user-modules").string();
    return paths;
}
