#include "platform/FileTrust.h"
#include "platform/FileTrustHook.h"
#include "platform/FileTrustOwner_unix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::atomic<uid_t> g_trustedOwner{0};

// As the kernel: more links than this on one path is a loop.
constexpr int MaxLinks = 40;

std::string OwnerText(uid_t uid)
{
    return uid == 0 ? std::string("root") : "user id " + std::to_string(uid);
}

bool OwnerOk(uid_t owner, TrustScope scope, bool rootAlways)
{
    const uid_t trusted = g_trustedOwner.load();
    return owner == trusted || (rootAlways && owner == 0) || (scope == TrustScope::User && owner == ::geteuid());
}

// Why others can change the folder (its status given); empty when they cannot.
std::string FolderReason(const fs::path& folder, const struct stat& st, TrustScope scope)
{
    // Root itself always counts for folders: it can change anything anyway.
    if (!OwnerOk(st.st_uid, scope, true))
        return "the folder \"" + folder.string() + "\" belongs to " + OwnerText(st.st_uid);
    if ((st.st_mode & S_ISVTX) != 0)
        return {};  // each entry stays its owner's
    if (st.st_mode & S_IWOTH)
        return "the folder \"" + folder.string() + "\" is writable by others";
    if (st.st_mode & S_IWGRP)
        return "the folder \"" + folder.string() + "\" is writable by its group";
    return {};
}

std::vector<std::string> Components(const fs::path& path)
{
    std::vector<std::string> parts;
    for (const auto& part : path.relative_path())
        if (!part.empty())
            parts.push_back(part.string());
    return parts;
}

// Walks the path from "/" as the kernel resolves it, following every link,
// and judges every folder looked in on the way; the last component is judged
// too when it is a folder and lastToo is set (a file is judged by its
// descriptor instead). Stops without a reason where the path reaches
// nothing: what is missing is judged by the folders above it.
std::string WalkReason(const fs::path& written, TrustScope scope, bool lastToo)
{
    std::error_code ec;
    const fs::path path = fs::absolute(written, ec);
    if (ec)
        return "\"" + written.string() + "\" cannot be made absolute";
    std::vector<std::string> pending = Components(path);  // in reverse: next one last
    std::reverse(pending.begin(), pending.end());
    fs::path at = "/";
    struct stat st {};
    if (::stat("/", &st) != 0)
        return "the folder \"/\" cannot be read";
    if (std::string why = FolderReason(at, st, scope); !why.empty())
        return why;
    int links = 0;
    while (!pending.empty()) {
        const std::string name = std::move(pending.back());
        pending.pop_back();
        if (name == ".")
            continue;
        if (name == "..") {
            at = at.parent_path();  // at holds no link: its parent is the real one
            continue;
        }
        const fs::path next = at / name;
        if (::lstat(next.c_str(), &st) != 0) {
            if (errno == ENOENT || errno == ENOTDIR)
                return {};
            return "\"" + next.string() + "\" cannot be read (" + std::strerror(errno) + ")";
        }
        if (S_ISLNK(st.st_mode)) {
            if (++links > MaxLinks)
                return "\"" + written.string() + "\" has too many links on the way";
            std::string target(4096, '\0');
            const ssize_t length = ::readlink(next.c_str(), target.data(), target.size());
            if (length < 0 || static_cast<std::size_t>(length) >= target.size())
                return "the link \"" + next.string() + "\" cannot be read";
            target.resize(static_cast<std::size_t>(length));
            const fs::path to(target);
            if (to.is_absolute())
                at = "/";
            auto parts = Components(to);
            for (auto it = parts.rbegin(); it != parts.rend(); ++it)
                pending.push_back(*it);
            continue;
        }
        const bool last = pending.empty();
        if (last && !lastToo)
            return {};
        if (!S_ISDIR(st.st_mode))
            return {};  // nothing below a file: the path reaches nothing
        if (std::string why = FolderReason(next, st, scope); !why.empty())
            return why;
        at = next;
    }
    return {};
}

}  // namespace

TrustedFile OpenTrustedFile(const fs::path& file, TrustScope scope)
{
    TrustedFile trusted;
    std::string described = "\"" + file.string() + "\"";
    // Non-blocking: a FIFO or device left in place of the file must not
    // hold the caller up; no terminal becomes the controlling one.
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) {
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) {
            trusted.missing = errno != ELOOP;
            if (errno == ELOOP)
                trusted.why = described + " has too many links on the way";
            return trusted;
        }
        trusted.why = described + ": its owner and permissions cannot be read (" + std::strerror(errno) + ")";
        return trusted;
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) {
        trusted.why = described + ": its owner and permissions cannot be read (" + std::strerror(errno) + ")";
        return trusted;
    }
    trusted.status = {static_cast<unsigned long long>(status.st_dev), static_cast<unsigned long long>(status.st_ino),
                      static_cast<std::uintmax_t>(status.st_size)};
    // Where the descriptor really leads (links and folders resolved).
    std::string reached(4096, '\0');
    const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
    const ssize_t length = ::readlink(self.c_str(), reached.data(), reached.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= reached.size() || reached.front() != '/') {
        trusted.why = described + ": where it lies cannot be told";
        return trusted;
    }
    reached.resize(static_cast<std::size_t>(length));
    struct stat st {};
    if (::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        described += " (the link leads to \"" + reached + "\")";

    if (!OwnerOk(status.st_uid, scope, false)) {
        const uid_t owner = g_trustedOwner.load();
        trusted.why = described + " belongs to " + OwnerText(status.st_uid) + ", not to " +
                      (scope == TrustScope::User ? OwnerText(owner) + " or this user" : OwnerText(owner));
    } else if (status.st_mode & S_IWOTH) {
        trusted.why = described + " is writable by others";
    } else if (status.st_mode & S_IWGRP) {
        trusted.why = described + " is writable by its group";
    } else if (!S_ISREG(status.st_mode)) {
        trusted.why = described + " is not a regular file";
    } else if (std::string folder = WalkReason(file, scope, false); !folder.empty()) {
        trusted.why = described + " can be replaced: " + folder;
    } else if (std::string real = WalkReason(fs::path(reached).parent_path(), scope, true); !real.empty()) {
        trusted.why = described + " can be replaced: " + real;
    }
    if (!trusted.why.empty())
        return trusted;
    RunAfterTrustCheckHook(file);
    trusted.fd = std::move(fd);
    return trusted;
}

bool OnlyTrustedOwnersCanChange(const fs::path& folder, TrustScope scope)
{
    return WalkReason(folder, scope, true).empty();
}

void SetTrustedOwner(uid_t owner)
{
    g_trustedOwner = owner;
}

void ResetTrustedOwner()
{
    g_trustedOwner = 0;
}
