#include "platform/FileTrust.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace fs = std::filesystem;

namespace {

std::atomic<uid_t> g_trustedOwner{0};

std::string OwnerText(uid_t uid)
{
    return uid == 0 ? std::string("root") : "user id " + std::to_string(uid);
}

}  // namespace

std::string UntrustedReason(const fs::path& file, TrustScope scope)
{
    // What counts is the file the loader ends up reading: a link is
    // followed (a second status query, only for links).
    struct stat st {};
    bool link = false;
    if (::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        link = true;
        if (::stat(file.c_str(), &st) != 0)
            st.st_mode = 0;
    }
    if (st.st_mode == 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return {};
        return "its owner and permissions cannot be read (" + std::string(std::strerror(errno)) + ")";
    }
    const uid_t trusted = g_trustedOwner.load();
    const bool ownerOk = st.st_uid == trusted || (scope == TrustScope::User && st.st_uid == ::geteuid());
    std::string described = "\"" + file.string() + "\"";
    std::error_code ec;
    if (link) {
        const fs::path target = fs::canonical(file, ec);
        if (!ec)
            described += " (the link leads to \"" + target.string() + "\")";
    }
    if (!ownerOk)
        return described + " belongs to " + OwnerText(st.st_uid) + ", not to " +
               (scope == TrustScope::User ? OwnerText(trusted) + " or this user" : OwnerText(trusted));
    if (st.st_mode & S_IWOTH)
        return described + " is writable by others";
    if (st.st_mode & S_IWGRP)
        return described + " is writable by its group";
    return {};
}

bool OnlyTrustedOwnersCanChange(const fs::path& folder, TrustScope scope)
{
    std::error_code ec;
    fs::path at = fs::absolute(folder, ec).lexically_normal();
    if (ec)
        return false;
    if (!at.has_filename() && at != at.root_path())
        at = at.parent_path();  // "/a/b/" is "/a/b"
    const uid_t trusted = g_trustedOwner.load();
    for (;;) {
        struct stat st {};
        if (::stat(at.c_str(), &st) == 0) {
            // Root itself always counts: it can change anything anyway.
            const bool ownerOk = st.st_uid == 0 || st.st_uid == trusted ||
                                 (scope == TrustScope::User && st.st_uid == ::geteuid());
            const bool othersMayWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
            if (!ownerOk || (othersMayWrite && !(S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX))))
                return false;
        } else if (errno != ENOENT && errno != ENOTDIR) {
            return false;
        }
        if (at == at.root_path())
            return true;
        at = at.parent_path();
    }
}

void SetTrustedOwner(uid_t owner)
{
    g_trustedOwner = owner;
}

void ResetTrustedOwner()
{
    g_trustedOwner = 0;
}
