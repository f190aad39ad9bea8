#pragma once
// Whether a file that makes code run in this process (a provider file, a
// p11-kit module file, a module library) can be trusted: only its owner may
// change it, and the owner is root (for the system's own registrations) or,
// for a user's own registration, that user or root. A link is judged by the
// file it leads to.
#include <filesystem>
#include <string>

#include <sys/types.h>

enum class TrustScope {
    System,  // owned by root, writable by nobody else
    User,    // owned by this process's user or root, writable by nobody else
};

// Why the file cannot be trusted, in plain words ("it is writable by
// others"); empty when it can. A file that does not exist is not judged
// (empty): loading it fails on its own.
std::string UntrustedReason(const std::filesystem::path& file, TrustScope scope = TrustScope::System);

// Whether nobody but a trusted owner can put other files in the folder or
// put another folder in its place: the folder and every folder above it
// belong to root (for User scope, also to this process's user) and nobody
// else may write to them, unless the sticky bit keeps each entry its
// owner's (as on /tmp). Links on the way are judged by where they lead. A
// folder that does not exist is judged by the folders above it.
bool OnlyTrustedOwnersCanChange(const std::filesystem::path& folder, TrustScope scope = TrustScope::System);

// Test seam: the owner that counts as root (files made by a test belong to
// whoever runs it). ResetTrustedOwner puts root back.
void SetTrustedOwner(uid_t owner);
void ResetTrustedOwner();
