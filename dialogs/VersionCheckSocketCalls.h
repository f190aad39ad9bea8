#pragma once
// The system's own calls under the version check's connection
// (VersionCheckSocket.cpp), one per OS (VersionCheckSocket_unix.cpp,
// VersionCheckSocket_win.cpp).
#include <chrono>

#include "base/SocketHandle.h"

struct sockaddr_in;

// A blocking TCP socket over IPv4, not inherited by child processes; empty
// when none can be made.
SocketHandle NewTcpSocket();

// Connects within timeout; the socket blocks again once connected.
bool ConnectWithin(NativeSocket socket, const sockaddr_in& address, std::chrono::milliseconds timeout);
