/*
 * Saves bytes over a file by writing them to a new temporary file beside it, readable and writable
 * by the owner only, then flushing it, reading it back to compare, and only then renaming it over
 * the target. ReplaceWithPrivateFile drives that order, and ReadBackMatches is its check step. On
 * any failure the temporary file is removed and the target keeps its old contents, and why holds a
 * message ending in the system's error text.
 */
#include "certreq/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "base/FileDescriptor.h"

namespace {

std::string ErrnoText(const char* what, int err)
{
    return std::string(what) + ": " + std::strerror(err);
}

bool ReadBackMatches(const std::string& path, const std::vector<std::uint8_t>& expected,
                     std::string& error)
{
    // O_NOFOLLOW makes the open fail if the temporary name is now a symbolic link.
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) {
        error = ErrnoText("Cannot read the file back", errno);
        return false;
    }
    int readError = 0;
    const auto actual = ReadAll(fd.get(), expected.size(), &readError);
    if (readError != 0) {
        error = ErrnoText("Cannot read the file back", readError);
        return false;
    }
    // A missing result from ReadAll counts as a mismatch, as does any difference in a byte or in
    // length; each char is compared as an unsigned byte.
    if (!actual || !std::equal(actual->begin(), actual->end(), expected.begin(), expected.end(),
                               [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; })) {
        error = "The file read back differs from the certificate received";
        return false;
    }
    return true;
}

}  // namespace

bool ReplaceWithPrivateFile(const std::string& path, const std::vector<std::uint8_t>& bytes,
                            std::string& why)
{
    // A fresh temporary file beside the target (same file system, so the
    // rename is atomic). mkostemp creates it with O_EXCL and mode 0600.
    std::string temp = path + ".XXXXXX";
    FileDescriptor fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd) {
        why = ErrnoText("Cannot create the file", errno);
        return false;
    }

    bool ok = ::fchmod(fd.get(), S_IRUSR | S_IWUSR) == 0;
    if (!ok)
        why = ErrnoText("Cannot restrict the file's permissions", errno);
    if (ok && (!WriteAll(fd.get(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())) ||
               ::fsync(fd.get()) != 0)) {
        why = ErrnoText("Cannot write the file", errno);
        ok = false;
    }
    // A close failure is reported only when nothing failed before it, so the earlier error's
    // message is the one kept.
    if (fd.Close() != 0 && ok) {
        why = ErrnoText("Cannot write the file", errno);
        ok = false;
    }
    if (ok)
        ok = ReadBackMatches(temp, bytes, why);
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        why = ErrnoText("Cannot replace the file", errno);
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }

    // Make the rename itself durable; a failure here does not undo the save.
    std::filesystem::path dir = std::filesystem::path(path).parent_path();
    // A bare name such as cert.cer has an empty parent, so the current directory is synced
    // instead.
    if (dir.empty())
        dir = ".";
    const FileDescriptor dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd)
        ::fsync(dirFd.get());
    return true;
}
