#pragma once
// The operating system's list of installed token providers: for each one a
// name and the "Image Path" of the provider's library, beside which the
// vendor's PKCS#11 module lies.
//
// On Windows the list is the registry key
// HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Cryptography\Defaults\Provider\,
// opened for reading: each subkey is a provider, its name the subkey's
// name, its image path the "Image Path" value read into 1024 bytes (512 wide
// characters) and taken up to the first NUL, as stored (environment
// references are not expanded). A value that does not fit, or cannot be
// read, gives the provider no image path; a subkey whose name cannot be
// enumerated is left out.
//
// On Linux the list is a directory (by default QUILLET_PROVIDER_REGISTRY_DIR,
// /etc/quillet/providers). Each installed provider has one file in it whose
// name ends in ".provider", UTF-8 text of "key=value" lines:
//
//     # comment lines and blank lines are ignored
//     Name=TRUST KEY CSP V1.0
//     Image Path=/opt/trustkey/lib/libtkcsp.so
//
// Keys are matched exactly (spaces around them are not trimmed; values keep
// every character after the first '='; a trailing carriage return is dropped).
// Providers are enumerated in the byte order of their file names. A file
// without a Name, with a name longer than 255 characters or larger than
// 64 KiB is not enumerated; a provider whose image path is missing or longer
// than 4095 bytes has no image path. When two files carry the same name the
// first one counts.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class ProviderRegistry {
public:
    virtual ~ProviderRegistry() = default;

    // Names of the installed providers in enumeration order; nothing when the
    // list itself cannot be opened.
    virtual std::optional<std::vector<std::wstring>> ProviderNames() const = 0;

    // The image path registered for the provider of exactly this name; nothing
    // when there is no such provider or it has no readable image path.
    virtual std::optional<std::wstring> ImagePath(const std::wstring& name) const = 0;
};

// One reading of a registry, answered from memory: a listing that asks for
// every provider's image path costs one directory listing and one read of
// each entry file, however many providers there are.
class ProviderRegistrySnapshot final : public ProviderRegistry {
public:
    struct Entry {
        std::wstring name;                     // as the entry file gives it
        std::optional<std::string> imagePath;  // UTF-8, as given; checked when asked for
    };

    ProviderRegistrySnapshot() = default;  // a registry that could not be opened
    explicit ProviderRegistrySnapshot(std::vector<Entry> entries);

    // Entry files left unread because someone other than root can change
    // them (platform/FileTrust.h): the file and why.
    struct Refused {
        std::filesystem::path file;
        std::string why;
    };
    std::vector<Refused> refused;

    std::optional<std::vector<std::wstring>> ProviderNames() const override;
    std::optional<std::wstring> ImagePath(const std::wstring& name) const override;

private:
    bool opened_ = false;
    std::vector<Entry> entries_;  // every entry file with a name, in enumeration order
};

class DirectoryProviderRegistry final : public ProviderRegistry {
public:
    explicit DirectoryProviderRegistry(std::filesystem::path directory);

    // Lists the directory and reads each entry file, once.
    ProviderRegistrySnapshot Read() const;

    // Each call reads the directory afresh; a walk over several providers
    // asks a snapshot (Read) instead.
    std::optional<std::vector<std::wstring>> ProviderNames() const override;
    std::optional<std::wstring> ImagePath(const std::wstring& name) const override;
    const std::filesystem::path& directory() const { return directory_; }

private:
    std::filesystem::path directory_;
};

// The registry the product reads: on Linux the entry folder at location
// (a DirectoryProviderRegistry), on Windows the key at location below
// HKEY_LOCAL_MACHINE.
class InstalledProviderRegistry final : public ProviderRegistry {
public:
    explicit InstalledProviderRegistry(std::filesystem::path location);

    // Reads the whole list, once.
    ProviderRegistrySnapshot Read() const;

    // Each call reads the list afresh, as DirectoryProviderRegistry's.
    std::optional<std::vector<std::wstring>> ProviderNames() const override;
    std::optional<std::wstring> ImagePath(const std::wstring& name) const override;

    const std::filesystem::path& location() const { return location_; }
    // "provider registry <where>", for notes about the list as a whole.
    std::string Describe() const;

private:
    std::filesystem::path location_;
};

// The registry of this system: on Linux QUILLET_PROVIDER_REGISTRY_DIR, on
// Windows the key SOFTWARE\Microsoft\Cryptography\Defaults\Provider\.
InstalledProviderRegistry InstalledProviders();
