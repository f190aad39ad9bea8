#pragma once
// Keeping the process's memory out of core dumps.
//
// The token password, the challenge code and the PKCS#12 password pass
// through this process's memory (and through the toolkit's own buffers,
// which no owner type of ours can wipe). A crash would write all of it to a
// core file, in the clear; so, as key agents do, the program asks for no core
// file and makes its memory unreadable to other processes of the same user.

// Sets the core file size limit to zero (soft and hard) and marks the process
// as not dumpable. True when both took effect.
bool KeepSecretsOutOfCoreDumps();
