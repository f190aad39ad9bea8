#pragma once
// One send or one receive on a socket, the system's own call underneath
// (SocketTransfer_unix.cpp, SocketTransfer_win.cpp); the loops around them,
// how long they wait and when they give up, are the callers'.
#include <cstddef>

#include "base/SocketHandle.h"

struct SocketTransfer {
    enum Outcome {
        Moved,       // bytes went (a receive of 0: the peer closed)
        WouldBlock,  // nothing can go now on a socket that does not block
        Failed,      // error tells why
    };
    Outcome outcome = Moved;
    std::size_t bytes = 0;
    int error = 0;  // the system's code (errno, WSAGetLastError())
};

// The flags under which a send to a peer that hung up fails with an error
// instead of raising a signal (MSG_NOSIGNAL on Unix; none on Windows, which
// raises no signal).
int NoSignalSendFlags();

// On Unix a call interrupted by a signal is made again. On Windows a receive
// cancelled before anything came (WSAEINTR) counts as would-block, so that a
// caller waits again; a send reports it as the error it is.
SocketTransfer SendSome(NativeSocket socket, const char* bytes, std::size_t size, int flags);
SocketTransfer ReceiveSome(NativeSocket socket, char* into, std::size_t room, int flags);
