#pragma once
// Whether a file that makes code run in this process (a provider file, a
// p11-kit module file, a module library) can be trusted: only its owner may
// change it, the owner is root (for the system's own registrations) or, for
// a user's own registration, that user or root, and nobody else can change
// a folder on the way to it. A link is judged by the file it leads to, and
// the folders that hold the link and those on the way to its target all
// count.
//
// On Windows the same rule is read in ACL terms: the owner of the file and
// of every folder above it is Administrators, SYSTEM, TrustedInstaller or
// this user, and no other account is granted a right to change it (the
// details are in FileTrust_win.cpp).
//
// What is checked is what is used: OpenTrustedFile opens the file once and
// judges the open descriptor; the caller then reads or loads that
// descriptor, never the path again, so that a file put in its place after
// the check is never the one used. (On Windows the file is also held open
// without write or delete sharing, so it cannot be changed while open.)
//
// The test seam that makes another owner count as root is POSIX-only:
// platform/FileTrustOwner_unix.h.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "base/FileDescriptor.h"

// On Windows both scopes take Administrators, SYSTEM, TrustedInstaller and
// this user as owners: an account that may install software system-wide is
// an administrator there, and this user changing a file threatens nobody
// but this user.
enum class TrustScope {
    System,  // owned by root, writable by nobody else
    User,    // owned by this process's user or root, writable by nobody else
};

// What the open file is: which file (device and inode on Linux, volume
// serial number and file index on Windows) and how large.
struct TrustedFileStatus {
    unsigned long long device = 0, inode = 0;
    std::uintmax_t size = 0;
};

struct TrustedFile {
    // Open (read only, close-on-exec) when the file was judged and can be
    // trusted; closed otherwise.
    FileDescriptor fd;
    TrustedFileStatus status;  // of the descriptor
    // Why it cannot be trusted, in plain words ("\"/x\" is writable by
    // others"); empty when it can, and also when it does not exist (then fd
    // is closed and missing is set: loading or reading it fails on its own).
    std::string why;
    bool missing = false;
};

// Opens the file (following links) without blocking on a FIFO or device, and
// judges it: owner and write permissions of the open file (fstat), that it
// is a regular file, and every folder on the way to it, along the path as
// written and along the path the descriptor really reached.
TrustedFile OpenTrustedFile(const std::filesystem::path& file, TrustScope scope = TrustScope::System);

// Why the file cannot be trusted (OpenTrustedFile's judgement, for a report);
// empty when it can or does not exist.
std::string UntrustedReason(const std::filesystem::path& file, TrustScope scope = TrustScope::System);

// Whether nobody but a trusted owner can put other files in the folder or
// put another folder in its place: every folder on the way to it, after
// following every link on the way (the folders holding the links and those
// they lead to), belongs to root (for User scope, also to this process's
// user) and nobody else may write to it, unless the sticky bit keeps each
// entry its owner's (as on /tmp). A folder that does not exist is judged by
// the folders above it.
bool OnlyTrustedOwnersCanChange(const std::filesystem::path& folder, TrustScope scope = TrustScope::System);

// Test seam: runs with the path after a file passed the checks of
// OpenTrustedFile and before its descriptor is handed back (a test swaps the
// file there). An empty function removes it.
void SetAfterTrustCheckHook(std::function<void(const std::filesystem::path&)> hook);
