#pragma once
// Test seam of platform/FileTrust.h, POSIX only: the owner that counts as
// root (files made by a test belong to whoever runs it). ResetTrustedOwner
// puts root back.
#include <sys/types.h>

void SetTrustedOwner(uid_t owner);
void ResetTrustedOwner();
