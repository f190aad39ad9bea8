#pragma once
// Whether a file that makes code run in this process (a provider file, a
// p11-kit module file, a module library) can be trusted: only its owner may
// change it, the owner is root (for the system's own registrations) or, for
// a user's own registration, that user or root, and nobody else can change
// a folder on the way to it. A link is judged by the file it leads to, and
// the folders that hold the link and those on the way to its target all
// count.
//
// What is checked is what is used: OpenTrustedFile opens the file once and
// judges the open descriptor; the caller then reads or loads that
// descriptor, never the path again, so that a file put in its place after
// the check is never the one used.
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>

#include "base/FileDescriptor.h"

enum class TrustScope {
    System,  // owned by root, writable by nobody else
    User,    // owned by this process's user or root, writable by nobody else
};

struct TrustedFile {
    // Open (read only, close-on-exec) when the file was judged and can be
    // trusted; closed otherwise.
    FileDescriptor fd;
    struct stat status {};  // of the descriptor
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

// Test seam: the owner that counts as root (files made by a test belong to
// whoever runs it). ResetTrustedOwner puts root back.
void SetTrustedOwner(uid_t owner);
void ResetTrustedOwner();

// Test seam: runs with the path after a file passed the checks of
// OpenTrustedFile and before its descriptor is handed back (a test swaps the
// file there). An empty function removes it.
void SetAfterTrustCheckHook(std::function<void(const std::filesystem::path&)> hook);
