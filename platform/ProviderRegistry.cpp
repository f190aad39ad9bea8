#include "platform/ProviderRegistry.h"

#include "platform/Utf8Text.h"

#include <algorithm>
#include <fstream>
#include <mutex>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t MaxEntryFileBytes = 64 * 1024;
constexpr std::size_t MaxNameCharacters = 255;
constexpr std::size_t MaxImagePathBytes = 4095;
constexpr const char* EntrySuffix = ".provider";

struct Entry {
    std::optional<std::string> name;
    std::optional<std::string> imagePath;
};

std::optional<Entry> ReadEntry(const fs::path& file)
{
    std::error_code ec;
    if (!fs::is_regular_file(file, ec))
        return std::nullopt;
    auto size = fs::file_size(file, ec);
    if (ec || size > MaxEntryFileBytes)
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    Entry entry;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.front() == '#')
            continue;
        auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        value.resize(std::min(value.size(), value.find('\0')));  // text up to the first NUL
        if (key == "Name" && !entry.name)
            entry.name = value;
        else if (key == "Image Path" && !entry.imagePath)
            entry.imagePath = value;
    }
    return entry;
}

std::vector<fs::path> EntryFiles(const fs::path& directory, bool& opened)
{
    std::vector<fs::path> files;
    std::error_code ec;
    fs::directory_iterator it(directory, ec);
    opened = !ec;
    if (ec)
        return files;
    for (const auto& item : it) {
        const auto& p = item.path();
        std::string name = p.filename().string();
        if (name.size() > std::char_traits<char>::length(EntrySuffix) &&
            name.ends_with(EntrySuffix))
            files.push_back(p);
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::mutex g_directoryLock;
fs::path g_directoryOverride;

}  // namespace

DirectoryProviderRegistry::DirectoryProviderRegistry(fs::path directory)
    : directory_(std::move(directory))
{
}

std::optional<std::vector<std::wstring>> DirectoryProviderRegistry::ProviderNames() const
{
    bool opened = false;
    auto files = EntryFiles(directory_, opened);
    if (!opened)
        return std::nullopt;
    std::vector<std::wstring> names;
    for (const auto& file : files) {
        auto entry = ReadEntry(file);
        if (!entry || !entry->name)
            continue;
        std::wstring name = Utf8ToWide(*entry->name);
        if (name.size() > MaxNameCharacters)
            continue;
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(std::move(name));
    }
    return names;
}

std::optional<std::wstring> DirectoryProviderRegistry::ImagePath(const std::wstring& name) const
{
    bool opened = false;
    for (const auto& file : EntryFiles(directory_, opened)) {
        auto entry = ReadEntry(file);
        if (!entry || !entry->name || Utf8ToWide(*entry->name) != name)
            continue;
        if (!entry->imagePath || entry->imagePath->size() > MaxImagePathBytes)
            return std::nullopt;
        return Utf8ToWide(*entry->imagePath);
    }
    return std::nullopt;
}

DirectoryProviderRegistry InstalledProviders()
{
    std::lock_guard guard(g_directoryLock);
    return DirectoryProviderRegistry(g_directoryOverride.empty() ? fs::path(QUILLET_PROVIDER_REGISTRY_DIR)
                                                                 : g_directoryOverride);
}

void SetProviderRegistryDirectory(const fs::path& directory)
{
    std::lock_guard guard(g_directoryLock);
    g_directoryOverride = directory;
}
