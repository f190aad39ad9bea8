/*
 * Reads a directory of .provider entry files into an in-memory snapshot of provider names and
 * image paths. EntryFiles lists and sorts the candidate files. ReadTrustedEntry opens each one
 * through FileTrust and reads it up to a cap. ParseEntry picks out the first Name and Image Path
 * lines, and Read gathers the named entries and the refused files into a ProviderRegistrySnapshot.
 * The snapshot applies the length limits and duplicate handling only when queried, so Read keeps
 * every named entry; both registry classes answer each query with a fresh Read.
 */
#include "platform/ProviderRegistry.h"

#include "base/FileDescriptor.h"
#include "platform/FileTrust.h"
#include "base/Utf8Text.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string_view>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t MaxEntryFileBytes = 64 * 1024;
constexpr std::size_t MaxNameCharacters = 255;
constexpr std::size_t MaxImagePathBytes = 4095;
constexpr const char* EntrySuffix = ".provider";

struct EntryText {
    std::optional<std::string> name;
    std::optional<std::string> imagePath;
};

// The entry file, when only root can change it (platform/FileTrust.h) and it
// is a regular file of at most MaxEntryFileBytes: opened once, judged by its
// descriptor and read from that descriptor. why tells a refusal.
std::optional<std::string> ReadTrustedEntry(const fs::path& file, std::string& why)
{
    // An entry names a library to load: only root may write it.
    TrustedFile trusted = OpenTrustedFile(file, TrustScope::System);
    why = std::move(trusted.why);
    // A file whose stat size exceeds the cap returns nothing while why stays as OpenTrustedFile
    // left it, so Read can skip it without listing it as refused.
    if (!trusted.fd || static_cast<std::uintmax_t>(trusted.status.size) > MaxEntryFileBytes)
        return std::nullopt;
    return ReadAll(trusted.fd.get(), MaxEntryFileBytes);
}

EntryText ParseEntry(std::string_view text)
{
    EntryText entry;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // On the last line, which has no newline, end is npos and the whole remainder is consumed,
        // which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        const std::string_view key = line.substr(0, eq);
        std::string_view value = line.substr(eq + 1);
        value = value.substr(0, value.find('\0'));  // text up to the first NUL
        // Only the first occurrence of each key is kept: "Name=A\nName=B" yields the name A.
        if (key == "Name" && !entry.name)
            entry.name = std::string(value);
        else if (key == "Image Path" && !entry.imagePath)
            entry.imagePath = std::string(value);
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
        // The length test excludes a file named just ".provider".
        if (name.size() > std::char_traits<char>::length(EntrySuffix) &&
            name.ends_with(EntrySuffix))
            files.push_back(p);
    }
    // Sorting makes the enumeration order independent of the order the directory iterator yields.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

ProviderRegistrySnapshot::ProviderRegistrySnapshot(std::vector<Entry> entries)
    : opened_(true), entries_(std::move(entries))
{
}

std::optional<std::vector<std::wstring>> ProviderRegistrySnapshot::ProviderNames() const
{
    if (!opened_)
        return std::nullopt;
    std::vector<std::wstring> names;
    for (const Entry& entry : entries_) {
        // The limit counts wide characters after UTF-8 conversion, not bytes.
        if (entry.name.size() > MaxNameCharacters)
            continue;
        // A duplicate keeps its first position, which matches ImagePath's first-match rule.
        if (std::find(names.begin(), names.end(), entry.name) == names.end())
            names.push_back(entry.name);
    }
    return names;
}

std::optional<std::wstring> ProviderRegistrySnapshot::ImagePath(const std::wstring& name) const
{
    // The first entry of that name counts, as in ProviderNames.
    auto entry = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.name == name; });
    // The 4095-byte limit is measured on the stored UTF-8 text, before widening.
    if (entry == entries_.end() || !entry->imagePath || entry->imagePath->size() > MaxImagePathBytes)
        return std::nullopt;
    return Utf8ToWide(*entry->imagePath);
}

DirectoryProviderRegistry::DirectoryProviderRegistry(fs::path directory)
    : directory_(std::move(directory))
{
}

ProviderRegistrySnapshot DirectoryProviderRegistry::Read() const
{
    bool opened = false;
    const std::vector<fs::path> files = EntryFiles(directory_, opened);
    // An unopenable directory yields the default snapshot, whose ProviderNames is nullopt; a
    // readable but empty directory gives an empty list instead.
    if (!opened)
        return {};
    std::vector<ProviderRegistrySnapshot::Entry> entries;
    std::vector<ProviderRegistrySnapshot::Refused> refused;
    entries.reserve(files.size());
    for (const fs::path& file : files) {
        std::string why;
        const std::optional<std::string> text = ReadTrustedEntry(file, why);
        // A non-empty reason marks a trust refusal, which is recorded. A missing text without a
        // reason, such as an oversized file, is skipped silently.
        if (!why.empty()) {
            refused.push_back({file, std::move(why)});
            continue;
        }
        if (!text)
            continue;
        EntryText entry = ParseEntry(*text);
        // A file with no Name line is not counted as a provider at all.
        if (!entry.name)
            continue;
        entries.push_back({Utf8ToWide(*entry.name), std::move(entry.imagePath)});
    }
    ProviderRegistrySnapshot snapshot(std::move(entries));
    snapshot.refused = std::move(refused);
    return snapshot;
}

std::optional<std::vector<std::wstring>> DirectoryProviderRegistry::ProviderNames() const
{
    // Each call lists the directory and reads every entry file anew.
    return Read().ProviderNames();
}

std::optional<std::wstring> DirectoryProviderRegistry::ImagePath(const std::wstring& name) const
{
    return Read().ImagePath(name);
}

InstalledProviderRegistry::InstalledProviderRegistry(fs::path location)
    : location_(std::move(location))
{
}

std::optional<std::vector<std::wstring>> InstalledProviderRegistry::ProviderNames() const
{
    return Read().ProviderNames();
}

std::optional<std::wstring> InstalledProviderRegistry::ImagePath(const std::wstring& name) const
{
    return Read().ImagePath(name);
}
