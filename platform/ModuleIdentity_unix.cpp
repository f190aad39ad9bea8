/*
 * Identifies a module by the device and inode that stat gives, so every link to one file compares
 * equal.
 */
#include "platform/ModuleIdentity.h"

#include <sys/stat.h>

#include "base/Utf8Text.h"

ModuleIdentity IdentifyModule(const std::wstring& modulePath)
{
    struct stat st {};
    if (::stat(WideToUtf8(modulePath).c_str(), &st) != 0)
        return {0, 0, ResolvedModulePath(modulePath)};
    return {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino), {}};
}
