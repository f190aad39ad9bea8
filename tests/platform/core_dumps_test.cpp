// The program's memory, secrets included, stays out of core files.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/CoreDumps.h"

namespace {

// In a child process, so that the test program keeps its own settings. The
// exit code says what did not hold.
TEST(CoreDumps, NoCoreFileAndNoDumpableMemoryAfterwards)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 1)
            ::_exit(10);  // nothing to show: the process was not dumpable to start with
        if (!KeepSecretsOutOfCoreDumps())
            ::_exit(11);
        rlimit core {};
        if (::getrlimit(RLIMIT_CORE, &core) != 0 || core.rlim_cur != 0 || core.rlim_max != 0)
            ::_exit(12);
        if (::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0)
            ::_exit(13);
        // The hard limit is zero too: the process cannot take it back.
        const rlimit some {1 << 20, 1 << 20};
        if (::setrlimit(RLIMIT_CORE, &some) == 0 && ::geteuid() != 0)
            ::_exit(14);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: dumpable before, 11: call failed, 12: core limit not zero, "
                                         "13: still dumpable, 14: core limit raised again";
}

}  // namespace
