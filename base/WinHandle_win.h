#pragma once
// An owned Windows kernel handle (file, token, process) that is closed when
// it goes. Empty when the call that made it failed.
#include <windows.h>

#include <memory>

struct WinHandleCloser {
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};

using WinHandle = std::unique_ptr<void, WinHandleCloser>;

// Takes what CreateFileW and the like return: INVALID_HANDLE_VALUE and null
// both become an empty owner.
inline WinHandle OwnHandle(HANDLE handle)
{
    return WinHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}
