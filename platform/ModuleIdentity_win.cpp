#include "platform/ModuleIdentity.h"

#include <windows.h>

ModuleIdentity IdentifyModule(const std::wstring& modulePath)
{
    // The file itself, links followed: opened for no access at all, which
    // neither needs nor blocks anyone's rights to it.
    HANDLE file = ::CreateFileW(ModulePathOf(modulePath).make_preferred().c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {0, 0, ResolvedModulePath(modulePath)};
    BY_HANDLE_FILE_INFORMATION info{};
    const bool read = ::GetFileInformationByHandle(file, &info);
    ::CloseHandle(file);
    if (!read)
        return {0, 0, ResolvedModulePath(modulePath)};
    return {info.dwVolumeSerialNumber,
            (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow, {}};
}
