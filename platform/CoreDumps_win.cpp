#include "platform/CoreDumps.h"

#include <windows.h>

#include <string>

namespace {

// The error-reporting calls are looked up from the system's own libraries
// (the cross compiler's werapi.h does not compile).
using WerSetFlagsFunction = HRESULT(WINAPI*)(DWORD);
using WerAddExcludedApplicationFunction = HRESULT(WINAPI*)(PCWSTR, BOOL);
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

// The file name of this program ("quillet.exe"), the key of its exclusion.
std::wstring ProgramFileName()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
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
    // that leaves it no room) go to Windows Error Reporting: excluding this
    // program means no report and no dump is taken of it; should a report be
    // made all the same, it leaves the heap, where the secrets live, out.
    // The exclusion is the user's own setting for this program's file name.
    // wer.dll stays loaded: the process only ever loads it once.
    const auto exclude = SystemFunction<WerAddExcludedApplicationFunction>(
        ::LoadLibraryExW(L"wer.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32), "WerAddExcludedApplication");
    const std::wstring program = ProgramFileName();
    const bool excluded = exclude && !program.empty() && SUCCEEDED(exclude(program.c_str(), FALSE));
    const auto setFlags = SystemFunction<WerSetFlagsFunction>(::GetModuleHandleW(L"kernel32.dll"), "WerSetFlags");
    const bool noHeap = setFlags && SUCCEEDED(setFlags(kNoHeapInReport));

    ::SetUnhandledExceptionFilter(EndAtOnce);
    return quietSet && excluded && noHeap;
}
