#include "platform/ModuleIdentity.h"

#include <sys/stat.h>

#include "base/Utf8Text.h"

namespace fs = std::filesystem;

fs::path ResolvedModulePath(const std::wstring& modulePath)
{
    const fs::path path(WideToUtf8(modulePath));
    std::error_code ec;
    fs::path resolved = fs::canonical(path, ec);
    return ec ? path.lexically_normal() : resolved;
}

ModuleIdentity IdentifyModule(const std::wstring& modulePath)
{
    struct stat st {};
    if (::stat(WideToUtf8(modulePath).c_str(), &st) != 0)
        return {0, 0, ResolvedModulePath(modulePath)};
    return {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino), {}};
}
