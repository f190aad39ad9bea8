#pragma once
// Windows only: waiting for a non-blocking connect to end. WSAPoll() does not
// report a refused connection on Windows 10 before version 2004 (it waits out
// the whole time instead), so this wait is select(), whose exception set
// reports a failed connect on every version.
#include <chrono>

#include "base/SocketHandle.h"

struct ConnectWaitResult {
    int Error = 0;          // 0 when connected, else the socket error code
    bool TimedOut = false;  // the deadline passed first (Error is WSAETIMEDOUT)
};

ConnectWaitResult WaitForConnect(NativeSocket socket, std::chrono::steady_clock::time_point deadline);
