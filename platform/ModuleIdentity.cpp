#include "platform/ModuleIdentity.h"

#include "base/Utf8Text.h"

namespace fs = std::filesystem;

fs::path ModulePathOf(const std::wstring& modulePath)
{
    // Through UTF-8 on every system: a narrow path is taken in the ANSI code
    // page on Windows.
    const std::string text = WideToUtf8(modulePath);
    return fs::path(std::u8string(text.begin(), text.end()));
}

fs::path ResolvedModulePath(const std::wstring& modulePath)
{
    const fs::path path = ModulePathOf(modulePath);
    std::error_code ec;
    fs::path resolved = fs::canonical(path, ec);
    return ec ? path.lexically_normal() : resolved;
}
