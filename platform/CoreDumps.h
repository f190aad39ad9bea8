#pragma once
// Keeping the process's memory out of core and crash dumps.
//
// The token password, the challenge code and the PKCS#12 password pass
// through this process's memory (and through the toolkit's own buffers,
// which no owner type of ours can wipe). A crash would write all of it to a
// core file or a crash report, in the clear; so, as key agents do, the
// program asks for no dump and makes its memory unreadable to other
// processes of the same user where the system allows it.

// Linux: sets the core file size limit to zero (soft and hard) and marks the
// process as not dumpable. Windows: no error boxes, this program excluded
// from Windows Error Reporting (and no heap in a report made all the same),
// and a crash ends the process at once, before any reporter sees it.
// True when all of it took effect.
bool KeepSecretsOutOfCoreDumps();
