#include "platform/CoreDumps.h"

#include <windows.h>

namespace {

// The error-reporting calls are looked up from the system's own libraries
// (the cross compiler's werapi.h does not compile).
using WerSetFlagsFunction = HRESULT(WINAPI*)(DWORD);
constexpr DWORD kNoHeapInReport = 0x1;  // WER_FAULT_REPORTING_FLAG_NOHEAP

template <typename Function>
Function SystemFunction(HMODULE module, const char* name)
{
    return module ? reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name))) : nullptr;
}

// A crash is not inspected, reported or dumped: the default handling would
// hand the process to Windows Error Reporting (or a just-in-time debugger),
// which copies its memory, secrets included, into a report file. The
// process ends here instead, with the exception's code as its exit code.
LONG WINAPI EndAtOnce(EXCEPTION_POINTERS* exception)
{
    const UINT code = exception && exception->ExceptionRecord
                          ? static_cast<UINT>(exception->ExceptionRecord->ExceptionCode)
                          : static_cast<UINT>(EXCEPTION_NONCONTINUABLE_EXCEPTION);
    ::TerminateProcess(::GetCurrentProcess(), code);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

bool KeepSecretsOutOfCoreDumps()
{
    // No "program has stopped working" box and no critical-error box: both
    // would keep the crashed process, and its memory, alive for a reporter.
    constexpr UINT quiet = SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX;
    ::SetErrorMode(::GetErrorMode() | quiet);
    const bool quietSet = (::GetErrorMode() & quiet) == quiet;

    // Crashes that never reach the filter below (fail-fast, a stack overflow
    // that leaves it no room) go to Windows Error Reporting: its report then
    // leaves the heap, where the secrets live, out. Excluding the program
    // from reports altogether would take a lasting setting in the user's
    // registry, and the program keeps nothing between runs.
    const auto setFlags = SystemFunction<WerSetFlagsFunction>(::GetModuleHandleW(L"kernel32.dll"), "WerSetFlags");
    const bool noHeap = setFlags && SUCCEEDED(setFlags(kNoHeapInReport));

    ::SetUnhandledExceptionFilter(EndAtOnce);
    return quietSet && noHeap;
}
