#include "platform/UserModuleMapping.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <random>

#include "base/FileDescriptor.h"
#include "platform/FileTrust.h"
#include "platform/P11KitModules.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* NamePrefix = MappingNamePrefix;
constexpr const char* FileSuffix = ".module";
// A mapping file is a few lines; anything larger is not one.
constexpr off_t MostMappingBytes = 16 * 1024;

MappingOutcome Failed(std::string error, fs::path file = {})
{
    return {false, std::move(error), std::move(file)};
}

std::string SystemError(int error)
{
    return std::strerror(error);
}

// A module name p11-kit accepts as a file name: a letter or digit, then
// letters, digits, '.', '_' and '-'.
bool UsableModuleName(const std::string& name)
{
    if (name.empty() || !std::isalnum(static_cast<unsigned char>(name.front())))
        return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-')
            return false;
    return true;
}

// A value that stays one line of a module file, the same after trimming.
bool OneLineValue(const std::string& value)
{
    if (value.empty() || std::isspace(static_cast<unsigned char>(value.front())) ||
        std::isspace(static_cast<unsigned char>(value.back())))
        return false;
    for (char c : value)
        if (c == '\n' || c == '\r' || c == '\0')
            return false;
    return true;
}

// Makes the folders of path that are missing, each for this user alone.
std::string MakeFolders(const fs::path& folder)
{
    fs::path at;
    for (const fs::path& part : folder) {
        at /= part;
        if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST)
            return "the folder \"" + at.string() + "\" cannot be made (" + SystemError(errno) + ")";
    }
    return {};
}

// The folder opened for the calls below: a folder of this user's own (not a
// link), that nobody else can change.
FileDescriptor OpenOwnFolder(const fs::path& folder, std::string& error)
{
    if (!OnlyTrustedOwnersCanChange(folder, TrustScope::User)) {
        error = "the folder \"" + folder.string() + "\" (or one above it) can be changed by other users";
        return FileDescriptor();
    }
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir) {
        error = "the folder \"" + folder.string() + "\" cannot be opened (" + SystemError(errno) + ")";
        return dir;
    }
    struct stat st {};
    if (::fstat(dir.get(), &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH))) {
        error = "the folder \"" + folder.string() + "\" is not this user's alone";
        return FileDescriptor();
    }
    return dir;
}

// The file's text, readable by all (p11-kit reads it as the user), on disk
// before it is linked in.
bool WriteModuleFile(int fd, const std::string& text)
{
    return WriteAll(fd, text) && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
}

std::string RandomSuffix()
{
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string suffix;
    for (int i = 0; i < 12; ++i)
        suffix += letters[random() % (sizeof letters - 1)];
    return suffix;
}

// Puts text into the folder under fileName, complete or not at all and never
// over an existing file: an unnamed file linked in when written, or, where
// the file system has no unnamed files, a hidden file of a fresh name made
// exclusively and linked in the same way. Returns the error, or nothing.
std::string PlaceNewFile(int dir, const std::string& fileName, const std::string& text)
{
    FileDescriptor unnamed(::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644));
    if (unnamed) {
        if (!WriteModuleFile(unnamed.get(), text))
            return "the file cannot be written (" + SystemError(errno) + ")";
        const std::string self = "/proc/self/fd/" + std::to_string(unnamed.get());
        if (::linkat(AT_FDCWD, self.c_str(), dir, fileName.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return {};
        if (errno == EEXIST)
            return "a file of that name is there already";
        // No /proc to link through: the named way below.
    }
    const std::string hidden = "." + fileName + "." + RandomSuffix();
    FileDescriptor named(::openat(dir, hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!named)
        return "the file cannot be made (" + SystemError(errno) + ")";
    std::string error;
    if (!WriteModuleFile(named.get(), text))
        error = "the file cannot be written (" + SystemError(errno) + ")";
    else if (::linkat(dir, hidden.c_str(), dir, fileName.c_str(), 0) != 0)
        error = errno == EEXIST ? "a file of that name is there already"
                                : "the file cannot be put in place (" + SystemError(errno) + ")";
    ::unlinkat(dir, hidden.c_str(), 0);
    return error;
}

// The text of a plain file of this user in the folder, read without
// following a link; nothing for anything else.
std::optional<std::string> ReadOwnFile(int dir, const std::string& fileName)
{
    FileDescriptor file(::openat(dir, fileName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        st.st_size > MostMappingBytes)
        return std::nullopt;
    return ReadAll(file.get(), MostMappingBytes);
}

bool WrittenByUs(const std::string& text)
{
    return text.rfind(std::string(MappingMarkerLine) + "\n", 0) == 0;
}

std::string Trimmed(const std::string& text)
{
    std::size_t start = 0, end = text.size();
    while (start < end && std::isspace(static_cast<unsigned char>(text[start])))
        ++start;
    while (end > start && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(start, end - start);
}

// The value of key in a mapping file this program wrote.
std::string ValueOf(const std::string& text, const std::string& key)
{
    std::string value;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos && line.front() != '#' && Trimmed(line.substr(0, colon)) == key)
            value = Trimmed(line.substr(colon + 1));
    }
    return value;
}

}  // namespace

MappingOutcome WriteUserModuleMapping(const P11KitPaths& paths, const std::string& moduleName,
                                      const std::string& library, const std::string& provider)
{
    if (!UsableModuleName(moduleName))
        return Failed("the module's name \"" + moduleName + "\" cannot name a module file");
    if (!OneLineValue(library) || library.front() != '/')
        return Failed("the module has no full library path");
    if (!OneLineValue(provider))
        return Failed("the provider name cannot be written into a module file");
    const fs::path folder = P11KitUserModulesFolder(paths);
    if (!folder.is_absolute())
        return Failed("this user has no home folder for the module file");
    const std::string fileName = MappingNameFor(moduleName) + FileSuffix;
    const fs::path file = folder / fileName;
    if (std::string error = MakeFolders(folder); !error.empty())
        return Failed(error, file);
    std::string error;
    const FileDescriptor dir = OpenOwnFolder(folder, error);
    if (!dir)
        return Failed(error, file);
    // enable-in comes before the library: a reader that catches the file
    // half written never finds the library without it.
    const std::string text = std::string(MappingMarkerLine) + "\n" + "enable-in: " + MappingProgramName + "\n" +
                             QuilletProviderOption + ": " + provider + "\n" + "module: " + library + "\n";
    error = PlaceNewFile(dir.get(), fileName, text);
    if (!error.empty())
        return Failed("\"" + file.string() + "\": " + error, file);
    ::fsync(dir.get());
    return {true, {}, file};
}

MappingOutcome RemoveUserModuleMapping(const P11KitPaths& paths, const std::string& mappingName)
{
    if (!UsableModuleName(mappingName) || mappingName.rfind(NamePrefix, 0) != 0)
        return Failed("\"" + mappingName + "\" is no mapping of this program's");
    const fs::path folder = P11KitUserModulesFolder(paths);
    const std::string fileName = mappingName + FileSuffix;
    const fs::path file = folder / fileName;
    std::string error;
    const FileDescriptor dir = OpenOwnFolder(folder, error);
    if (!dir)
        return Failed(error, file);
    const auto text = ReadOwnFile(dir.get(), fileName);
    if (!text || !WrittenByUs(*text))
        return Failed("\"" + file.string() + "\" was not written by this program, and is left as it is", file);
    if (::unlinkat(dir.get(), fileName.c_str(), 0) != 0)
        return Failed("\"" + file.string() + "\" cannot be deleted (" + SystemError(errno) + ")", file);
    ::fsync(dir.get());
    return {true, {}, file};
}

std::vector<UserModuleMapping> UserModuleMappings(const P11KitPaths& paths)
{
    std::vector<UserModuleMapping> mappings;
    const fs::path folder = P11KitUserModulesFolder(paths);
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir)
        return mappings;
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(folder, ec)) {
        const std::string fileName = item.path().filename().string();
        if (fileName.rfind(NamePrefix, 0) != 0 || !fileName.ends_with(FileSuffix))
            continue;
        const auto text = ReadOwnFile(dir.get(), fileName);
        if (!text || !WrittenByUs(*text))
            continue;
        mappings.push_back({fileName.substr(0, fileName.size() - std::strlen(FileSuffix)), item.path(),
                            ValueOf(*text, "module"), ValueOf(*text, QuilletProviderOption)});
    }
    std::sort(mappings.begin(), mappings.end(),
              [](const UserModuleMapping& a, const UserModuleMapping& b) { return a.name < b.name; });
    return mappings;
}
