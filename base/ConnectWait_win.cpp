/*
 * Waits on one socket with select(): writable means connected, the exception set means the connect
 * failed, and the loop runs until either is reported or the deadline passes.
 */
#include "base/ConnectWait_win.h"

#include <winsock2.h>

#include "base/PollUntil.h"

ConnectWaitResult WaitForConnect(NativeSocket socket, std::chrono::steady_clock::time_point deadline)
{
    ConnectWaitResult result;
    for (;;) {
        fd_set writable;
        fd_set failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(socket, &writable);
        FD_SET(socket, &failed);
        const int left = MillisecondsLeft(deadline);
        // Splits the milliseconds left into seconds and microseconds; 2500 ms becomes {2, 500000}.
        timeval wait {left / 1000, (left % 1000) * 1000};
        const int ready = ::select(0, nullptr, &writable, &failed, &wait);
        if (ready == SOCKET_ERROR) {
            result.Error = ::WSAGetLastError();
            return result;
        }
        if (ready > 0) {
            if (FD_ISSET(socket, &failed)) {
                int error = 0;
                int length = sizeof error;
                // A failed connect whose error cannot be read, or reads as 0, is still reported as
                // refused, so Error is never 0 on failure.
                if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0 ||
                    error == 0)
                    error = WSAECONNREFUSED;
                result.Error = error;
            }
            return result;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            result.Error = WSAETIMEDOUT;
            result.TimedOut = true;
            return result;
        }
    }
}
