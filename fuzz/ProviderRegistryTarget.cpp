/*
 * Splits one fuzz input into provider files in a private temporary directory. It reads them back
 * through DirectoryProviderRegistry and RegistryEntries, and aborts through FuzzBroken when a name
 * or module path breaks a rule. WriteFiles must run before the registry is built, since the
 * registry reads whatever the directory holds. Directory creates that directory on first use and
 * removes it at exit. Shown only formats wide text for the report printed before an abort.
 */
#include "fuzz/ProviderRegistryTarget.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "platform/ProviderRegistry.h"
#include "providers/ProviderCatalogue.h"
#include "providers/ProviderSources.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* Target = "provider registry";
constexpr std::string_view Separator = "\n%%%\n";
// Files 0 to 2 end at the next separator; file 3 takes all that is left, separators included.
constexpr std::size_t MaxFiles = 4;

// A directory of this process's own, removed at exit.
const fs::path& Directory()
{
    static const fs::path directory = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quillet-fuzz-registry.XXXXXX";
        // mkdtemp replaces the XXXXXX in place; without a directory no input could run, so the
        // harness aborts.
        if (!::mkdtemp(pattern.data()))
            FuzzBroken(Target, "cannot create the registry directory (harness)");
        // Registered inside the one-time initializer, so it runs once; by exit Directory() returns
        // the finished static.
        std::atexit([] { std::error_code ec; fs::remove_all(Directory(), ec); });
        return fs::path(pattern);
    }();
    return directory;
}

void WriteFiles(std::string_view input)
{
    const fs::path& directory = Directory();
    std::error_code ec;
    // Each input starts from an empty directory, so files left by a longer earlier input are not
    // read again.
    for (const auto& item : fs::directory_iterator(directory, ec))
        fs::remove(item.path(), ec);
    for (std::size_t index = 0; index < MaxFiles; ++index) {
        // Example: for "a\n%%%\nb", file 0 gets end 1 ("a"); after the separator the rest is "b"
        // with no separator, so end equals its size and file 1 is the last.
        const std::size_t end = index + 1 < MaxFiles ? std::min(input.find(Separator), input.size()) : input.size();
        const fs::path file = directory / (std::to_string(index) + ".provider");
        {
            std::ofstream out(file, std::ios::binary);
            out.write(input.data(), static_cast<std::streamsize>(end));
        }
        ::chmod(file.c_str(), 0644);
        if (end == input.size())
            break;
        // Drops the text just written and the five separator characters.
        input.remove_prefix(end + Separator.size());
    }
}

// A wide text as ASCII, other characters as \x{...}: for a finding's report.
std::string Shown(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text) {
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
            continue;
        }
        char code[16];
        // A wide code prints in full hex, so é shows as \x{e9}; sixteen bytes hold the longest
        // code.
        std::snprintf(code, sizeof code, "\\x{%x}", static_cast<unsigned>(c));
        out += code;
    }
    return out;
}

}  // namespace

void RunProviderRegistryInput(const std::uint8_t* data, std::size_t size)
{
    WriteFiles(std::string_view(reinterpret_cast<const char*>(data), size));
    const DirectoryProviderRegistry registry(Directory());

    const auto names = registry.ProviderNames();
    if (!names)
        FuzzBroken(Target, "the registry directory could not be read");
    for (auto it = names->begin(); it != names->end(); ++it) {
        if (it->size() > 255)
            FuzzBroken(Target, "a provider name longer than 255 characters");
        // Each name is compared only with those after it, so every duplicate pair is caught once.
        if (std::find(std::next(it), names->end(), *it) != names->end())
            FuzzBroken(Target, "a provider name listed twice");
        if (const auto image = registry.ImagePath(*it); image && image->find(L'\0') != std::wstring::npos)
            FuzzBroken(Target, "an image path with a NUL character");
    }

    const auto entries = RegistryEntries(registry, PlatformModulePathRules());
    // An absent listing ends the input without further checks.
    if (!entries)
        return;
    for (const ProviderSourceEntry& entry : *entries) {
        // Skipped entries are not tried, so their paths are not checked.
        if (!entry.skipped.empty())
            continue;
        const std::wstring& path = entry.modulePath;
        if (path.empty() || path.front() != L'/')
            FuzzBroken(Target, "a module path that is not absolute");
        if (path.find(L'\0') != std::wstring::npos)
            FuzzBroken(Target, "a module path with a NUL character");
        const std::wstring module = GetModuleForProvider(entry.providerName);
        if (module.empty())
            FuzzBroken(Target, "a module for a provider that is not supported");
        // Example: module "libx.so" and path "/usr/lib/libx.so" pass, because 16 exceeds 7, the
        // tail matches and a '/' precedes it. "/usr/lib/xlibx.so" fails the '/' test, and a path
        // equal to the module fails the size test.
        if (path.size() <= module.size() || path.compare(path.size() - module.size(), module.size(), module) != 0 ||
            path[path.size() - module.size() - 1] != L'/') {
            std::fprintf(stderr, "provider \"%s\": module path \"%s\", module file \"%s\"\n",
                         Shown(entry.providerName).c_str(), Shown(path).c_str(), Shown(module).c_str());
            FuzzBroken(Target, "a module path that does not name the provider's module file");
        }
    }
}
