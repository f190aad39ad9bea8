#include "platform/ProviderRegistry.h"

#include <windows.h>

#include <memory>

#include "base/Utf8Text.h"

namespace {

constexpr const wchar_t* ProviderKey = L"SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\";
constexpr DWORD ImagePathBytes = 1024;  // 512 wide characters, the NUL included
constexpr DWORD MaxKeyNameCharacters = 256;  // a key name is at most 255 characters

struct KeyCloser {
    void operator()(HKEY key) const { ::RegCloseKey(key); }
};
using UniqueKey = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

UniqueKey OpenKey(HKEY parent, const wchar_t* name)
{
    HKEY key = nullptr;
    if (::RegOpenKeyExW(parent, name, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return nullptr;
    return UniqueKey(key);
}

// The provider's "Image Path": the text up to the first NUL of what fits in
// ImagePathBytes, as stored; nothing when it cannot be read or does not fit.
std::optional<std::string> ReadImagePath(HKEY provider)
{
    wchar_t buffer[ImagePathBytes / sizeof(wchar_t)] = {};
    DWORD size = ImagePathBytes;
    if (::RegQueryValueExW(provider, L"Image Path", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    const std::size_t characters = size / sizeof(wchar_t);
    std::wstring text(buffer, characters);
    text = text.substr(0, text.find(L'\0'));
    return WideToUtf8(text);
}

}  // namespace

ProviderRegistrySnapshot InstalledProviderRegistry::Read() const
{
    const UniqueKey list = OpenKey(HKEY_LOCAL_MACHINE, location_.c_str());
    if (!list)
        return {};
    std::vector<ProviderRegistrySnapshot::Entry> entries;
    for (DWORD index = 0;; ++index) {
        wchar_t name[MaxKeyNameCharacters] = {};
        DWORD length = MaxKeyNameCharacters;
        const LSTATUS status = ::RegEnumKeyExW(list.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        if (status != ERROR_SUCCESS)
            continue;  // this subkey cannot be enumerated: the others still can
        ProviderRegistrySnapshot::Entry entry{std::wstring(name, length), std::nullopt};
        if (const UniqueKey provider = OpenKey(list.get(), entry.name.c_str()))
            entry.imagePath = ReadImagePath(provider.get());
        entries.push_back(std::move(entry));
    }
    return ProviderRegistrySnapshot(std::move(entries));
}

std::string InstalledProviderRegistry::Describe() const
{
    return "provider registry HKEY_LOCAL_MACHINE\\" + WideToUtf8(location_.native());
}

InstalledProviderRegistry InstalledProviders()
{
    return InstalledProviderRegistry(ProviderKey);
}
