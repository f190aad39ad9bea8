#pragma once
// Opening the TCP connection of a service call with a time limit, in as few
// system calls as the limit allows: a non-blocking socket created as such,
// one connect, one wait. The socket is left non-blocking for the transport,
// whose sends and receives wait with limits of their own.
#include <chrono>
#include <string>

#include "base/SocketHandle.h"

struct TimedConnectResult {
    NativeSocket Socket = InvalidNativeSocket;  // the connected socket (the caller owns it)
    bool TimedOut = false;  // no answer within the limit
    std::string Error;      // why there is no socket
};

// Connects to host:port (a name or a numeric address, IPv4 or IPv6; each
// address of the name is tried in turn within the same limit). On Windows
// the sockets library is started for the process first.
TimedConnectResult TimedConnect(const char* host, int port, std::chrono::steady_clock::time_point deadline);
