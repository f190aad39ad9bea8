#include "platform/OsVersion.h"

#include <windows.h>

namespace {

// RtlGetVersion answers the true version; GetVersionEx answers what the
// program's manifest claims to support.
using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOEXW*);

static_assert(sizeof(OSVERSIONINFOEXW) == 284, "RtlGetVersion fills a record of 284 bytes");

}  // namespace

OsVersion QueryOsVersion()
{
    OsVersion version;
    // ntdll is in every process: looked up, not linked, so that a system
    // without the call still starts and reports 0.0.
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    const auto query = ntdll ? reinterpret_cast<RtlGetVersionFunction>(
                                   reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")))
                             : nullptr;
    if (query) {
        OSVERSIONINFOEXW info {};
        info.dwOSVersionInfoSize = sizeof info;
        if (query(&info) == 0) {  // STATUS_SUCCESS
            version.Major = static_cast<int>(info.dwMajorVersion);
            version.Minor = static_cast<int>(info.dwMinorVersion);
        }
    }
    version.Name = WindowsSystemName(version.Major, version.Minor);
    return version;
}
