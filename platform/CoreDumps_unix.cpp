#include "platform/CoreDumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

bool KeepSecretsOutOfCoreDumps()
{
    const rlimit none {0, 0};
    const bool limited = ::setrlimit(RLIMIT_CORE, &none) == 0;
    // Not dumpable also covers the core handlers that ignore the size limit
    // (a pipe in core_pattern) and refuses ptrace and /proc/<pid>/mem to
    // other processes of the user.
    const bool undumpable = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    return limited && undumpable;
}
