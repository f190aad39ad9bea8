// A crash on Windows leaves no dump behind: no error box holds the process,
// and it ends at once with the exception's code, before any debugger or
// reporter sees it.
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/CoreDumps.h"

namespace {

constexpr DWORD kCrashCode = 0xE0517001;

TEST(CrashDumpsOnWindows, NoErrorBoxNoReportAndACrashEndsTheProcessAtOnce)
{
    const LPTOP_LEVEL_EXCEPTION_FILTER before = ::SetUnhandledExceptionFilter(nullptr);
    ::SetUnhandledExceptionFilter(before);

    // True: the error reporter's exclusion and flags took effect too.
    ASSERT_TRUE(KeepSecretsOutOfCoreDumps());
    const UINT mode = ::GetErrorMode();
    EXPECT_TRUE(mode & SEM_FAILCRITICALERRORS);
    EXPECT_TRUE(mode & SEM_NOGPFAULTERRORBOX);

    // A filter of its own now stands before the runtime's and the system's
    // (which would hand the process to a debugger or reporter; under wine
    // that also ends with the same code, so the exit below cannot tell).
    const LPTOP_LEVEL_EXCEPTION_FILTER after = ::SetUnhandledExceptionFilter(nullptr);
    ::SetUnhandledExceptionFilter(after);
    EXPECT_NE(after, nullptr);
    EXPECT_NE(after, before);

    // In a child process: the exception reaches no handler of the test, and
    // the child ends with the exception's own code, having printed nothing.
    EXPECT_EXIT(
        {
            KeepSecretsOutOfCoreDumps();
            ::RaiseException(kCrashCode, EXCEPTION_NONCONTINUABLE, 0, nullptr);
        },
        testing::ExitedWithCode(static_cast<int>(kCrashCode)), "^$");
}

}  // namespace
