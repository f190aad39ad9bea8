#include "base/PollUntil.h"

#include <winsock2.h>

int PollUntil(NativeSocket socket, short events, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        WSAPOLLFD waiting {socket, events, 0};
        const int ready = ::WSAPoll(&waiting, 1, MillisecondsLeft(deadline));
        if (ready > 0)
            return waiting.revents;
        // No signals here; WSAEINTR only comes from a cancelled blocking call.
        if (ready < 0 && ::WSAGetLastError() != WSAEINTR)
            return -1;
        // The timer may end the wait a little early: wait out the rest.
        if (std::chrono::steady_clock::now() >= deadline)
            return 0;
    }
}
